# -*- coding: utf-8 -*-
# Copyright (C) Corvex Corporation. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
name: printers
short_description: The Corvex printers that tallowctl discover finds
version_added: 0.1.0
description:
  - Runs C(tallowctl discover RANGES --json) on the controller and adds one
    host per printer it finds of this build's models (discover's kind
    C(printer)); other devices that answer are left out.
  - A network printer's host name is its address; a local printer's (USB,
    the spooler) is its device path or spooler queue name.
  - "Groups: C(printers) (every printer); one per family, C(family_lpr)
    (Ethernet1, Ethernet2), C(family_vanta_quill) (Ethernet3, Ethernet4),
    C(family_usb) and C(family_spooler); C(needs_update) (this build's
    firmware is newer than the printer's, or the printer is in IPL mode) and
    C(up_to_date); C(port_type_unknown) for a printer whose port type
    discover cannot tell from its answer, which an install should skip
    rather than guess. A printer whose version cannot be read is in neither
    C(needs_update) nor C(up_to_date)."
  - Every host gets C(ansible_connection=local), since the printers run no
    Python and tallowctl reaches them from the controller.
  - The inventory file's name must end in C(printers.yml) or C(printers.yaml).
author:
  - Tallow Developers (@tallow)
requirements:
  - tallowctl, from the corvex-firmware-installer package, on the controller.
extends_documentation_fragment:
  - constructed
  - inventory_cache
options:
  plugin:
    description: This plugin's name, so that Ansible picks it for the file.
    type: str
    required: true
    choices: [corvex.printers.printers]
  ranges:
    description:
      - The addresses to sweep, each an address (C(10.1.2.3)), a range
        (C(10.1.2.3-10.1.2.40)) or a CIDR block (C(10.1.2.0/24)).
      - tallowctl refuses ranges larger than a /16 in all.
      - An empty list finds the local printers only (USB, the spooler).
    type: list
    elements: str
    required: true
  tallowctl:
    description: The tallowctl program, a path or a name looked up in C(PATH).
    type: str
    default: tallowctl
  rate:
    description: Requests sent per second (C(--rate)); tallowctl's default
      (500) when not given.
    type: int
  timeout:
    description: Milliseconds each address has to answer (C(--timeout));
      tallowctl's default (500) when not given.
    type: int
  retries:
    description: Requests sent again to an address that did not answer
      (C(--retries)); tallowctl's default (1) when not given.
    type: int
'''

EXAMPLES = r'''
# office-printers.yml: every printer of two subnets.
plugin: corvex.printers.printers
ranges:
  - 10.1.2.0/24
  - 10.1.3.10-10.1.3.40

# lab-printers.yml: a slow network, a name of one's own, and groups by model.
plugin: corvex.printers.printers
ranges: [192.0.2.0/24]
tallowctl: /usr/bin/tallowctl
timeout: 2000
retries: 2
compose:
  printer_label: printer_model ~ '-' ~ printer_address
keyed_groups:
  - key: printer_model
    prefix: model
groups:
  ipl: printer_ipl

# Cached for an hour, so that every playbook run does not sweep the network.
plugin: corvex.printers.printers
ranges: [10.1.2.0/24]
cache: true
cache_plugin: ansible.builtin.jsonfile
cache_connection: ~/.cache/printers-inventory
cache_timeout: 3600
'''

import json
import os
import subprocess

from ansible.errors import AnsibleParserError
from ansible.module_utils.common.process import get_bin_path
from ansible.module_utils.common.text.converters import to_native, to_text
from ansible.plugins.inventory import BaseInventoryPlugin, Cacheable, Constructable

# The hostvars each printer gets, from discover's members.
FACTS = (
    ('printer_address', 'address'),
    ('printer_port_type', 'port_type'),
    ('printer_family', 'family'),
    ('printer_model', 'model'),
    ('printer_version', 'version'),
    ('printer_ipl', 'ipl'),
    ('printer_ready', 'ready'),
    ('printer_needs_update', 'update'),
)

# The groups of the documentation; a printer's are chosen in _add_printer.
GROUPS = ('printers', 'family_lpr', 'family_vanta_quill', 'family_usb', 'family_spooler',
          'needs_update', 'up_to_date', 'port_type_unknown')


class InventoryModule(BaseInventoryPlugin, Constructable, Cacheable):

    NAME = 'corvex.printers.printers'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and \
            path.endswith(('printers.yml', 'printers.yaml'))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)

        cache_key = self.get_cache_key(path)
        use_cache = self.get_option('cache') and cache
        printers = None
        if use_cache:
            try:
                printers = self._cache[cache_key]
            except KeyError:
                pass
        if printers is None:
            printers = self._discover()
            if self.get_option('cache'):
                self._cache[cache_key] = printers

        # Every group named in the documentation exists, empty or not, so a
        # play's pattern (needs_update:!port_type_unknown) matches without a
        # warning whatever the sweep found.
        for group in GROUPS:
            self.inventory.add_group(group)
        for printer in printers:
            self._add_printer(printer)

    def _command(self):
        # A bare name is looked up in PATH, not taken as a file beside the
        # inventory, as a path option would be.
        program = os.path.expanduser(self.get_option('tallowctl'))
        if '/' not in program:
            try:
                program = get_bin_path(program)
            except ValueError as e:
                raise AnsibleParserError(to_native(e))
        argv = [program, 'discover'] + [to_native(r) for r in self.get_option('ranges')] + ['--json']
        for option in ('rate', 'timeout', 'retries'):
            value = self.get_option(option)
            if value is not None:
                argv += ['--' + option, str(value)]
        return argv

    def _discover(self):
        """The printers discover found, each its JSON object."""
        argv = self._command()
        try:
            run = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, check=False)
        except OSError as e:
            raise AnsibleParserError('%s: %s' % (argv[0], to_native(e)))
        message = to_text(run.stderr, errors='surrogate_or_replace').strip()
        # 0 is a sweep that ran to its end; anything else (a refused range, a
        # socket that could not be opened, a sweep stopped halfway) would give
        # an inventory that silently lacks printers.
        if run.returncode != 0:
            raise AnsibleParserError('%s ended with exit code %d: %s'
                                     % (' '.join(argv), run.returncode, message or 'no message'))
        printers = []
        for number, line in enumerate(to_text(run.stdout, errors='surrogate_or_strict').splitlines(), 1):
            if not line.strip():
                continue
            try:
                printer = json.loads(line)
            except ValueError as e:
                raise AnsibleParserError('tallowctl discover, line %d: not JSON (%s): %s'
                                         % (number, to_native(e), line))
            if not isinstance(printer, dict):
                raise AnsibleParserError('tallowctl discover, line %d: not an object: %s' % (number, line))
            if printer.get('kind') == 'printer':
                printers.append(printer)
        return printers

    def _add_printer(self, printer):
        name = printer.get('address') or printer.get('device')
        if not name:
            raise AnsibleParserError('tallowctl discover listed a printer with neither address nor device: %s'
                                     % json.dumps(printer))
        host = self.inventory.add_host(name, group='printers')
        hostvars = {}
        for var, member in FACTS:
            hostvars[var] = printer.get(member)
        if 'device' in printer:
            hostvars['printer_device'] = printer['device']
        hostvars['ansible_connection'] = 'local'
        for var, value in hostvars.items():
            self.inventory.set_variable(host, var, value)

        groups = []
        if printer.get('family'):
            groups.append('family_' + printer['family'].replace('-', '_'))
        if printer.get('update') is True:
            groups.append('needs_update')
        elif printer.get('update') is False:
            groups.append('up_to_date')
        if printer.get('port_type') is None:
            groups.append('port_type_unknown')
        for group in groups:
            self.inventory.add_group(group)
            self.inventory.add_child(group, host)

        # Templates see the host's variables as a playbook would, with
        # inventory_hostname among them.
        strict = self.get_option('strict')
        self._set_composite_vars(self.get_option('compose'), self.inventory.get_host(host).get_vars(), host, strict=strict)
        variables = self.inventory.get_host(host).get_vars()
        self._add_host_to_composed_groups(self.get_option('groups'), variables, host, strict=strict)
        self._add_host_to_keyed_groups(self.get_option('keyed_groups'), variables, host, strict=strict)
