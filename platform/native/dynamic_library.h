// A library the launcher opens at run time instead of linking it, with its functions bound by
// name, each of the type the library's own header declares.
#pragma once

#include <dlfcn.h>

#include <optional>
#include <string>
#include <type_traits>

namespace native {

// The library `file_name` as a `Table` of functions, which `bind(table, take)` fills by calling
// take(table.member, "symbol") for each; nullopt when it cannot be opened or lacks one of them,
// and `why` then gives the loader's reason after `cannot_load`. Every symbol is bound now: a
// library too old for the header fails here, not at its first call. A library that loads is
// never closed again, as what it started may outlive any owner.
template <typename Table, typename Bind>
std::optional<Table> load_library(const char* file_name, const char* cannot_load, std::string& why, Bind bind) {
    void* const handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        why = std::string(cannot_load) + dlerror();
        return std::nullopt;
    }
    Table table{};
    bool found = true;
    const auto take = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function && found) why = std::string(cannot_load) + dlerror();
        found = found && function;
    };
    bind(table, take);
    if (!found) {
        dlclose(handle);
        return std::nullopt;
    }
    return table;
}

}  // namespace native
