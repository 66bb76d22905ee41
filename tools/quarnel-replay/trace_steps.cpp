/*
 * Saves a picture after each triangle or rectangle in a chosen range of trace records; other
 * records return true, so only a failed write reports false.
 */
#include "tools/quarnel-replay/trace_steps.h"

#include "rdp/command_table.h"
#include "rdp/intake.h"
#include "tools/quarnel-replay/color_image.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

bool is_primitive_command(uint32_t id) { return (id >= 0x08 && id <= 0x0f) || id == 0x24 || id == 0x25 || id == 0x36; }

std::string step_image_path(const std::string& dir, uint64_t index)
{
    char name[40];
    std::snprintf(name, sizeof name, "command-%06" PRIu64 ".png", index);
    return (std::filesystem::path(dir) / name).string();
}

bool write_step_image(const dpt_record& record, uint64_t index, uint64_t first, uint64_t last,
                      const std::string& dir, std::string* error)
{
    if (record.tag != 'C' || index < first || index > last || !is_primitive_command(rdp_command_id(dpt_le32(record.words))))
        return true;
    // Commands already played may still wait in the batch, and the picture would lack them without
    // this drain.
    rdp_drain_batch();
    return write_color_image_png(step_image_path(dir, index), error);
}
