#pragma once

#include <string>

#include "tests/info/JsonValue.h"

namespace info::test {

// The parsed shape of the report, with or without the speed member.
JsonValue ReportShape(bool speed);

}  // namespace info::test
