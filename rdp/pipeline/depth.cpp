#include "rdp/pipeline/depth.h"

void depth_build_tables() {}
