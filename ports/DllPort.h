#pragma once
// The family of ports that reach the printer through a controller library the
// program carries. It adds nothing of its own: it names the family.

#include "ports/Port.h"

class CDllPort : public CPort {
protected:
    CDllPort() = default;
};
