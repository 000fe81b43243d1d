"""How the firmware module reads tallowctl's results: each kind of result
tallowctl writes (its JSON object, its exit code, its words on standard
error) fed to the module's judgement, in a real run and in check mode, and
the command line the module builds.

    python3 firmware_module_test.py MODULE_FILE
"""
import importlib.util
import json
import sys
import unittest

MODULE_FILE = sys.argv.pop(1)
# The module file is a script Ansible ships to the host, not a package
# member: it is loaded from its path.
module_source = importlib.util.spec_from_file_location('firmware', MODULE_FILE)
firmware = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(firmware)

ARGV = ['tallowctl', '--json', 'install']

INSTALLED = {"command": "install", "outcome": "installed", "exit_code": 0, "port_type": "Ethernet1",
             "address": "192.0.2.1",
             "checks": {"printer": "CHECK_OK", "ready": "CHECK_OK", "last_poll": "CHECK_OK"},
             "before": {"model": "KX-70", "version": "1.10"}, "after": {"model": "KX-70", "version": "1.20"},
             "cancelled": None, "bytes_sent": 10, "bytes_total": 10, "polls": 1, "max_polls": 36,
             "elapsed_ms": 9000}
UP_TO_DATE = {"command": "install", "outcome": "up_to_date", "exit_code": 6, "port_type": "Ethernet1",
              "address": "192.0.2.1", "checks": {"printer": "CHECK_VERSION", "ready": None, "last_poll": None},
              "before": {"model": "KX-70", "version": "1.30"}, "after": {"model": None, "version": None},
              "cancelled": None, "bytes_sent": 0, "bytes_total": 10, "polls": 0, "max_polls": 36,
              "elapsed_ms": 9}
CANCELLED = dict(UP_TO_DATE, outcome="cancelled", exit_code=1, cancelled="after_entry",
                 before={"model": "KX-70", "version": "1.10"},
                 checks={"printer": "CHECK_OK", "ready": "CHECK_OK", "last_poll": None})
SEND_FAILED = dict(CANCELLED, outcome="send_failed", exit_code=4, cancelled=None,
                   system_error="192.0.2.1:515: connect: ECONNREFUSED (Connection refused)")
CHECK_IPL = {"command": "check", "outcome": "ok", "exit_code": 0, "port_type": "Ethernet1", "address": "192.0.2.1",
             "checks": {"printer": "CHECK_IPL_MODE", "ready": "CHECK_IPL_MODE"},
             "printer": {"model": "KX-70", "version": "1.10"}, "firmware": {"version": "1.20"}}
CHECK_UP_TO_DATE = dict(CHECK_IPL, outcome="up_to_date", exit_code=6,
                        checks={"printer": "CHECK_VERSION", "ready": None},
                        printer={"model": "KX-70", "version": "1.20"})
CHECK_WRONG_MODEL = dict(CHECK_IPL, outcome="wrong_model", exit_code=4,
                         checks={"printer": "CHECK_WRONG_MODEL", "ready": None},
                         printer={"model": "ZX-1", "version": "3.00"})


def judge(command, rc, result, stderr=''):
    stdout = result if isinstance(result, str) else json.dumps(result) + '\n'
    return firmware.judge(command, ARGV, rc, stdout, stderr)


class Judgement(unittest.TestCase):
    def test_results_that_pass(self):
        # command, rc, result: changed, before, after
        cases = [
            ('install', 0, INSTALLED, True, ('KX-70', '1.10'), ('KX-70', '1.20')),
            # Up to date: ok; nothing installed, so after is before.
            ('install', 6, UP_TO_DATE, False, ('KX-70', '1.30'), ('KX-70', '1.30')),
            # A check that passed would install: after is what it would leave.
            ('check', 0, CHECK_IPL, True, ('KX-70', '1.10'), ('KX-70', '1.20')),
            ('check', 6, CHECK_UP_TO_DATE, False, ('KX-70', '1.20'), ('KX-70', '1.20')),
        ]
        for command, rc, result, changed, before, after in cases:
            with self.subTest(command=command, outcome=result['outcome']):
                failed, was_changed, facts = judge(command, rc, result)
                self.assertFalse(failed, facts)
                self.assertEqual(was_changed, changed)
                self.assertEqual((facts['before']['model'], facts['before']['version']), before)
                self.assertEqual((facts['after']['model'], facts['after']['version']), after)
                self.assertEqual(facts['firmware_version'], after[1])
                self.assertEqual(facts['outcome'], result['outcome'])
                self.assertEqual(facts['result'], result)

    def test_results_that_fail_carry_tallowctls_words(self):
        # command, rc, stdout, stderr: outcome, system error, words in msg
        lost = 'tallowctl: standard output: write: ENOSPC (No space left on device); the result is lost (exit code 0)'
        cases = [
            ('install', 1, CANCELLED, 'tallowctl: stopped after the printer was put into update mode',
             'cancelled', None, 'update mode'),
            ('install', 4, SEND_FAILED, 'Failed to send firmware.', 'send_failed',
             SEND_FAILED['system_error'], 'Failed to send'),
            ('check', 4, CHECK_WRONG_MODEL, 'This printer (ZX-1) is not supported.', 'wrong_model', None,
             'This printer (ZX-1) is not supported.'),
            # No result at all: the exit code and tallowctl's words.
            ('install', 7, '', lost, None, None, 'ENOSPC'),
            ('install', 4, 'not json\n', '', None, None, 'exit code 4'),
            # An installed outcome with an exit code that says otherwise is no success.
            ('install', 4, INSTALLED, '', 'installed', None, 'outcome installed'),
        ]
        for command, rc, result, stderr, outcome, system_error, words in cases:
            with self.subTest(command=command, rc=rc, stderr=stderr):
                failed, changed, facts = judge(command, rc, result, stderr)
                self.assertTrue(failed, facts)
                self.assertFalse(changed)
                self.assertEqual(facts['exit_code'], rc)
                self.assertEqual(facts['outcome'], outcome)
                self.assertEqual(facts['system_error'], system_error)
                self.assertIn(words, facts['msg'])
                self.assertEqual(facts['cmd'], ARGV)


class CommandLine(unittest.TestCase):
    def test_options_pass_on_in_tallowctls_words(self):
        params = dict(address='192.0.2.1', port_type='Ethernet3', stall_timeout=90, snmp_timeout=700)
        self.assertEqual(firmware.tallowctl_argv(params, '/usr/bin/tallowctl', 'check'),
                         ['/usr/bin/tallowctl', '--json', 'check', '--port-type', 'Ethernet3',
                          '--address', '192.0.2.1', '--stall-timeout', '90', '--snmp-timeout', '700'])

    def test_unset_options_leave_tallowctls_defaults(self):
        params = dict(address=None, port_type=None, stall_timeout=None, snmp_timeout=None)
        self.assertEqual(firmware.tallowctl_argv(params, 'tallowctl', 'install'), ['tallowctl', '--json', 'install'])


if __name__ == '__main__':
    unittest.main()
