// The core's configuration functions as the plugin's settings reader finds them in the
// "core library" (this executable): sections of typed parameters with help texts.
#pragma once
#include <map>
#include <set>
#include <string>

struct fake_parameter {
    bool is_bool = false;
    int value = 0;
    std::string help;
};

struct fake_config_record {
    std::map<std::string, std::map<std::string, fake_parameter>> sections;
    std::set<std::string> saved; // sections written with ConfigSaveSection
};

fake_config_record& fake_config();
