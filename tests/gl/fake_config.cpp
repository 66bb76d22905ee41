/*
 * Implements the mupen64plus config calls on an in-memory record, exported with C linkage so that
 * the plain names resolve. ConfigOpenSection comes first, since the handle it gives is what the
 * parameter calls cast back to a map. Defaults, reads and type queries then share that map.
 */
#include "tests/gl/fake_config.h"

#include <mupen64plus/m64p_types.h>

#define EXPORT_FAKE extern "C" __attribute__((visibility("default")))

fake_config_record& fake_config()
{
    static fake_config_record record;
    return record;
}

namespace {

// A section handle is the address of its map.
std::map<std::string, fake_parameter>* section_of(m64p_handle handle)
{
    return static_cast<std::map<std::string, fake_parameter>*>(handle);
}

m64p_error set_default(m64p_handle handle, const char* name, int value, const char* help, bool is_bool)
{
    auto& section = *section_of(handle);
    // A stored entry wins over a default: with 5 already there, a default of 3 leaves the 5, its
    // type and its help.
    if (!section.count(name))
        section[name] = fake_parameter{is_bool, value, help ? help : ""};
    return M64ERR_SUCCESS;
}

} // namespace

EXPORT_FAKE m64p_error ConfigOpenSection(const char* name, m64p_handle* handle)
{
    *handle = &fake_config().sections[name];
    return M64ERR_SUCCESS;
}

EXPORT_FAKE m64p_error ConfigSaveSection(const char* name)
{
    fake_config().saved.insert(name);
    return M64ERR_SUCCESS;
}

EXPORT_FAKE m64p_error ConfigGetParameterType(m64p_handle handle, const char* name, m64p_type* type)
{
    auto& section = *section_of(handle);
    // Looks up with find so that asking about an unknown name doesn't create it.
    auto it = section.find(name);
    if (it == section.end())
        return M64ERR_INPUT_NOT_FOUND;
    *type = it->second.is_bool ? M64TYPE_BOOL : M64TYPE_INT;
    return M64ERR_SUCCESS;
}

EXPORT_FAKE m64p_error ConfigSetDefaultInt(m64p_handle handle, const char* name, int value, const char* help)
{
    return set_default(handle, name, value, help, false);
}

EXPORT_FAKE m64p_error ConfigSetDefaultBool(m64p_handle handle, const char* name, int value, const char* help)
{
    return set_default(handle, name, value, help, true);
}

// Indexing inserts an entry for an unknown name, and a later set_default then leaves that entry
// alone.
EXPORT_FAKE int ConfigGetParamInt(m64p_handle handle, const char* name) { return (*section_of(handle))[name].value; }

EXPORT_FAKE int ConfigGetParamBool(m64p_handle handle, const char* name)
{
    // Collapses the stored int to 0 or 1, so 2 reads as 1.
    return (*section_of(handle))[name].value != 0;
}
