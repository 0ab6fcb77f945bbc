#pragma once

#include <boost/function.hpp>

// Called with true when the radio is on, false when it is off. Calling an empty
// one throws boost::bad_function_call.
typedef boost::function<void(bool)> RadioStateCallback;
