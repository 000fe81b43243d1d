# A callback for the tests: every task's result on every host, one JSON object
# a line ({"task", "host", "status", "result"}), appended to the file named by
# TASK_RESULTS_FILE, so a test reads what each host came to without parsing
# the screen output.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'task_results'
    CALLBACK_NEEDS_ENABLED = True

    def _write(self, result, status):
        line = json.dumps({'task': result._task.get_name(), 'host': result._host.get_name(),
                           'status': status, 'result': result._result})
        with open(os.environ['TASK_RESULTS_FILE'], 'a') as out:
            out.write(line + '\n')

    def v2_runner_on_ok(self, result):
        self._write(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._write(result, 'failed')

    def v2_runner_on_skipped(self, result):
        self._write(result, 'skipped')

    def v2_runner_on_unreachable(self, result):
        self._write(result, 'unreachable')
