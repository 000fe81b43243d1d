#pragma once
// How the printer writes its status code inside the STATUS value. It is a
// property of the port type (the port-type table names it for each type),
// chosen when the port is created and kept by the update driver, so it lives
// apart from the reply parser that reads it.

enum STATUS_FORMAT : int {
    STATUS_FORMAT_NONE = -2,   // no status code is read (no printer accepted yet)
    STATUS_FORMAT_WORD = -1,   // the code is the first 8 characters of STATUS
    STATUS_FORMAT_RECORDS = 0, // STATUS is hex type-length-value records; the code is record type 1
};

// The STATUS_FORMAT in which printers of this port type report their status
// code. USB family: the word form when code & 0x20; network family: the
// word form for Ethernet1 only. Every other type reads records.
STATUS_FORMAT StatusFormatForPortType(int code);
