# The presenter's texture, clear, viewport and draw calls come straight from the
# system's OpenGL library (GLVND's libOpenGL).
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(quarnel_core PUBLIC OpenGL::OpenGL)
