#pragma once

#include <windows.h>

#include <string>

// UTF-16 text as the system takes it. (WCHAR is wchar_t on CE, char16_t elsewhere.)
typedef std::basic_string<WCHAR> WideString;
