# The release: every download, made by packaging/dist.sh in this build's
# folder, with one SHA256SUMS and a BUILDINFO; its test checks what it made.
add_custom_target(dist ALL
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/dist.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
  COMMENT "Making every download in ${PROJECT_BINARY_DIR}"
  USES_TERMINAL VERBATIM)
enable_testing()
add_test(NAME dist COMMAND sh ${PROJECT_SOURCE_DIR}/tests/dist_check.sh ${PROJECT_BINARY_DIR}
  ${PROJECT_VERSION})
