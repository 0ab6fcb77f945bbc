// The executable's module: its handle and its embedded resources (the image
// ce_add_resources compiles into the executable). Internal to the CE layer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

#include "loader/Resource.h"

namespace ce::loader {

// The fixed, non-null handle of the executable's module.
HMODULE ExecutableModule();
// True for the executable's handle and for NULL, which also means it.
bool IsExecutableModule(HMODULE module);

// The module's resource table and its generation (changes when a test swaps
// the image); read on first use, then shared. Any thread.
struct ModuleResourceView {
    std::shared_ptr<const ResourceTable> table;
    unsigned generation = 0;
};
ModuleResourceView ModuleResources();

// Tests only: the module's resources become a copy of this .res image; a null
// image puts the embedded one back. Handles from before stop working.
void SetModuleResourcesForTest(const void* image, size_t size);

}  // namespace ce::loader
