#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (C) Corvex Corporation. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Install the firmware tallowctl carries on a Corvex printer
version_added: 0.1.0
description:
  - Brings one printer to the firmware of the C(tallowctl) on the machine
    that runs the module, by running C(tallowctl --json install) for the
    printer's address and port type.
  - The printer is C(changed) only when tallowctl installed the firmware
    (outcome C(installed)). A printer that already runs this version or a
    newer one (outcome C(up_to_date), exit code 6) is C(ok) and unchanged.
    Any other outcome fails the host with tallowctl's message.
  - In check mode the module runs C(tallowctl --json check) instead, which
    only asks the printer for its status and sends nothing. The host is
    reported C(changed) when an install would send the firmware (the check
    passed and the printer runs an older version or is in IPL mode), and
    unchanged when the printer is up to date. A check that fails (the
    printer not found or not ready, another model) fails the host as the
    install would.
  - "The printers run no Python; tallowctl reaches them from the controller.
    Run the module with C(connection: local) (or C(delegate_to: localhost))."
author:
  - Tallow Developers (@tallow)
requirements:
  - tallowctl, from the corvex-firmware-installer package, on the machine
    that runs the module.
options:
  address:
    description:
      - The printer's IPv4 address.
      - Required for the network port types (C(Ethernet1) to C(Ethernet4));
        tallowctl refuses it for C(USB) and C(DLL_USB).
    type: str
  port_type:
    description:
      - How tallowctl reaches the printer.
      - When not given, tallowctl uses its build's own port type.
    type: str
    choices: [Ethernet1, Ethernet2, Ethernet3, Ethernet4, USB, DLL_USB]
  state:
    description:
      - C(latest) installs the firmware tallowctl carries unless the printer
        already runs it or a newer one.
    type: str
    choices: [latest]
    default: latest
  tallowctl:
    description:
      - The tallowctl program, a path or a name looked up in C(PATH).
    type: path
    default: tallowctl
  stall_timeout:
    description:
      - Seconds a connection to the printer may make no progress before the
        run fails (tallowctl's C(--stall-timeout), 1 to 86400).
      - When not given, tallowctl's default (60 s).
    type: int
  snmp_timeout:
    description:
      - Milliseconds each status query waits for the printer's answer
        (tallowctl's C(--snmp-timeout), 1 to 60000).
      - When not given, tallowctl's default (200 ms). A printer whose SNMP
        agent answers slowly needs more.
    type: int
notes:
  - Supports check mode and diff mode (the printer's version before and
    after).
  - tallowctl holds a lock per printer while it installs, so two plays that
    reach the same printer at once do not both send it an image; the second
    fails with outcome C(printer_busy).
  - Ansible's forks bound how many printers update at once.
seealso:
  - name: tallowctl
    description: The manual page of tallowctl, man tallowctl.
    link: https://tallow.invalid/tallow/docs/tallowctl.md
'''

EXAMPLES = r'''
- name: Install the firmware on every printer of the inventory
  hosts: printers
  connection: local
  gather_facts: false
  tasks:
    - name: Bring the printer to this build's firmware
      corvex.printers.firmware:
        address: "{{ printer_address }}"
        port_type: "{{ printer_port_type }}"
      register: update

    - name: Say what it ran before
      ansible.builtin.debug:
        msg: "{{ update.before.version }} -> {{ update.after.version }}"

- name: The printer on USB, with tallowctl from the package
  corvex.printers.firmware:
    port_type: USB
    tallowctl: /usr/bin/tallowctl
  delegate_to: localhost

- name: A slow network, a slow agent
  corvex.printers.firmware:
    address: 192.0.2.10
    port_type: Ethernet3
    stall_timeout: 300
    snmp_timeout: 2000
  delegate_to: localhost
'''

RETURN = r'''
outcome:
  description:
    - How tallowctl's run ended, a name of its outcome table
      (C(installed), C(up_to_date), C(not_ready), C(printer_not_found), ...).
    - In check mode, the check's outcome (C(ok) when an install would send
      the firmware).
  returned: always
  type: str
  sample: installed
exit_code:
  description: tallowctl's exit code (0 installed or ok, 6 up to date, 4 a
    printer that failed, 3 a refused command line, ...).
  returned: always
  type: int
  sample: 0
before:
  description: The printer's model and version as it reported them before
    the install (null members were not reported).
  returned: always
  type: dict
  contains:
    model:
      description: The printer's model name.
      type: str
      sample: KX-70
    version:
      description: The printer's firmware version.
      type: str
      sample: "1.10"
after:
  description:
    - The printer's model and version after the install, as it reported them
      at the last poll.
    - When nothing was installed, the same as I(before). In check mode, what
      an install would leave (the firmware's version when it would install).
  returned: always
  type: dict
  contains:
    model:
      description: The printer's model name.
      type: str
      sample: KX-70
    version:
      description: The printer's firmware version.
      type: str
      sample: "1.20"
firmware_version:
  description: The version the printer runs once the task is done (in check
    mode, would run); I(after.version).
  returned: always
  type: str
  sample: "1.20"
system_error:
  description: Why a system call failed under a failed run (the call, the
    peer and the error), as tallowctl reports it; null when none did.
  returned: failure
  type: str
  sample: "127.0.0.5:515: connect: ECONNREFUSED (Connection refused)"
stderr:
  description: What tallowctl said on standard error (its message).
  returned: always
  type: str
result:
  description: tallowctl's whole JSON object (see C(man tallowctl)).
  returned: when tallowctl wrote one
  type: dict
  sample:
    command: install
    outcome: installed
    exit_code: 0
    port_type: Ethernet1
    address: 192.0.2.10
    before: {model: KX-70, version: "1.10"}
    after: {model: KX-70, version: "1.20"}
'''

import json

from ansible.module_utils.basic import AnsibleModule

NETWORK_PORT_TYPES = ['Ethernet1', 'Ethernet2', 'Ethernet3', 'Ethernet4']
PORT_TYPES = NETWORK_PORT_TYPES + ['USB', 'DLL_USB']

# tallowctl's exit codes that end a run well: an install that sent the
# firmware or a check that would (0), a printer already up to date (6).
EXIT_OK = 0
EXIT_UP_TO_DATE = 6


def tallowctl_argv(params, program, command):
    argv = [program, '--json', command]
    if params['port_type'] is not None:
        argv += ['--port-type', params['port_type']]
    if params['address'] is not None:
        argv += ['--address', params['address']]
    if params['stall_timeout'] is not None:
        argv += ['--stall-timeout', str(params['stall_timeout'])]
    if params['snmp_timeout'] is not None:
        argv += ['--snmp-timeout', str(params['snmp_timeout'])]
    return argv


def find_tallowctl(module):
    program = module.params['tallowctl']
    if '/' in program:
        return program
    # A bare name is looked up here, so a missing program says so plainly.
    return module.get_bin_path(program, required=True)


def read_result(stdout):
    """tallowctl's one JSON object, or None when it wrote none (a crash,
    another program under its name)."""
    text = stdout.strip()
    if not text or '\n' in text:
        return None
    try:
        result = json.loads(text)
    except ValueError:
        return None
    return result if isinstance(result, dict) else None


def identity(value):
    value = value if isinstance(value, dict) else {}
    return {'model': value.get('model'), 'version': value.get('version')}


def summary(command, result):
    """before and after as the module reports them."""
    if command == 'check':
        before = identity(result.get('printer'))
        after = dict(before)
        if result.get('exit_code') == EXIT_OK:
            after['version'] = (result.get('firmware') or {}).get('version')
        return before, after
    before = identity(result.get('before'))
    if result.get('outcome') == 'installed':
        return before, identity(result.get('after'))
    return before, dict(before)


def judge(command, argv, rc, stdout, stderr):
    """What one tallowctl run comes to for the task: (failed, changed, facts),
    the facts with msg when it failed."""
    message = stderr.strip()
    result = read_result(stdout)
    if result is None:
        return True, False, dict(msg=message or 'tallowctl ended with exit code %d and wrote no result' % rc,
                                 exit_code=rc, outcome=None, system_error=None, cmd=argv,
                                 stdout=stdout, stderr=stderr)

    outcome = result.get('outcome')
    before, after = summary(command, result)
    facts = dict(outcome=outcome, exit_code=rc, before=before, after=after,
                 firmware_version=after['version'], stderr=stderr, result=result)

    up_to_date = rc == EXIT_UP_TO_DATE and outcome == 'up_to_date'
    if command == 'install':
        passed = (rc == EXIT_OK and outcome == 'installed') or up_to_date
        changed = outcome == 'installed' and rc == EXIT_OK
    else:
        passed = (rc == EXIT_OK and outcome == 'ok') or up_to_date
        changed = passed and not up_to_date
    if not passed:
        facts.update(msg=message or 'tallowctl ended with outcome %s' % outcome,
                     system_error=result.get('system_error'), cmd=argv)
        return True, False, facts
    return False, changed, facts


def main():
    module = AnsibleModule(
        argument_spec=dict(
            address=dict(type='str'),
            port_type=dict(type='str', choices=PORT_TYPES),
            state=dict(type='str', choices=['latest'], default='latest'),
            tallowctl=dict(type='path', default='tallowctl'),
            stall_timeout=dict(type='int'),
            snmp_timeout=dict(type='int'),
        ),
        required_if=[('port_type', port_type, ['address']) for port_type in NETWORK_PORT_TYPES],
        supports_check_mode=True,
    )

    command = 'check' if module.check_mode else 'install'
    argv = tallowctl_argv(module.params, find_tallowctl(module), command)
    rc, stdout, stderr = module.run_command(argv)
    failed, changed, facts = judge(command, argv, rc, stdout, stderr)
    if failed:
        module.fail_json(**facts)
    if module._diff:
        facts['diff'] = dict(before='version: %s\n' % facts['before']['version'],
                             after='version: %s\n' % facts['after']['version'])
    module.exit_json(changed=changed, **facts)


if __name__ == '__main__':
    main()
