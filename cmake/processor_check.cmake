# camtrack_processor_check(): the NEON check of ARM builds, for each program of the project.

# The processor check of ARM builds, one copy per program, each failing in
# that program's way: PREFIX starts the line, written to FD, and the program
# ends with STATUS. It compiles to nothing on other architectures.
function(camtrack_processor_check program prefix fd status)
  add_library(${program}_processor_check OBJECT ${PROJECT_SOURCE_DIR}/src/processor_check.cpp)
  target_compile_definitions(${program}_processor_check PRIVATE
    "CAMTRACK_NO_NEON_PREFIX=\"${prefix}\"" CAMTRACK_NO_NEON_FD=${fd} CAMTRACK_NO_NEON_STATUS=${status})
  target_link_libraries(${program} PRIVATE ${program}_processor_check)
endfunction()
