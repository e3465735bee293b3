# camtrack_neon_check(): the NEON check of ARM builds, for each program of the project.

# The NEON check of ARM builds, one copy per program, each failing in that
# program's way: PREFIX starts the line, written to FD, and the program ends
# with STATUS. It compiles to nothing on other architectures. The source comes
# from camtrack_neon_check_source (src/), compiled here with each program's
# definitions.
function(camtrack_neon_check program prefix fd status)
  add_library(${program}_neon_check OBJECT)
  target_link_libraries(${program}_neon_check PRIVATE camtrack_neon_check_source)
  target_compile_definitions(${program}_neon_check PRIVATE
    "CAMTRACK_NO_NEON_PREFIX=\"${prefix}\"" CAMTRACK_NO_NEON_FD=${fd} CAMTRACK_NO_NEON_STATUS=${status})
  target_link_libraries(${program} PRIVATE ${program}_neon_check)
endfunction()
