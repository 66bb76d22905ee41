// Depth: the compressed depth format, the depth test and the depth write.
#pragma once

// Builds the depth stage's shared tables; host thread, once.
void depth_build_tables();
