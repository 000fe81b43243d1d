# The Ansible collection corvex.printers (packaging/ansible/corvex/printers),
# built into its tarball by ansible-galaxy when the build machine has it:
#   build/ansible/corvex-printers-<version>.tar.gz
# The package ships the tarball; without ansible-galaxy there is none, and
# docs/ansible.md says how to build it by hand.
#
# Sets TALLOW_ANSIBLE_COLLECTION_TARBALL (empty without ansible-galaxy).

set(TALLOW_ANSIBLE_COLLECTION_DIR ${PROJECT_SOURCE_DIR}/packaging/ansible/corvex/printers)

# The collection's version is the project's: one release, one number.
file(STRINGS ${TALLOW_ANSIBLE_COLLECTION_DIR}/galaxy.yml _collection_version REGEX "^version:")
string(REGEX REPLACE "^version: *" "" _collection_version "${_collection_version}")
if(NOT _collection_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/ansible/corvex/printers/galaxy.yml has version ${_collection_version}, "
                      "the project is ${PROJECT_VERSION}: give the collection the project's version")
endif()

set(TALLOW_ANSIBLE_COLLECTION_TARBALL "")
find_program(TALLOW_ANSIBLE_GALAXY ansible-galaxy)
if(TALLOW_ANSIBLE_GALAXY)
  set(_collection_out ${CMAKE_BINARY_DIR}/ansible)
  set(TALLOW_ANSIBLE_COLLECTION_TARBALL ${_collection_out}/corvex-printers-${PROJECT_VERSION}.tar.gz)
  file(GLOB_RECURSE _collection_files CONFIGURE_DEPENDS
       LIST_DIRECTORIES false ${TALLOW_ANSIBLE_COLLECTION_DIR}/*)
  # ansible-galaxy keeps its own files (a temporary folder) under ANSIBLE_HOME:
  # the build tree's, not the user's; and no ansible.cfg of the user's (a
  # file that does not exist) changes what it builds.
  # Its gzip header then loses the build's time (gzip -n), as Debian wants of
  # every compressed file it ships.
  set(_collection_built ${_collection_out}/galaxy/corvex-printers-${PROJECT_VERSION}.tar.gz)
  add_custom_command(OUTPUT ${TALLOW_ANSIBLE_COLLECTION_TARBALL}
    COMMAND ${CMAKE_COMMAND} -E env ANSIBLE_HOME=${_collection_out}/home ANSIBLE_CONFIG=${_collection_out}/none.cfg
            ${TALLOW_ANSIBLE_GALAXY} collection build --force --output-path ${_collection_out}/galaxy
            ${TALLOW_ANSIBLE_COLLECTION_DIR}
    COMMAND sh -c "gzip -dc \"$1\" | gzip -9n > \"$2\"" gzip ${_collection_built} ${TALLOW_ANSIBLE_COLLECTION_TARBALL}
    DEPENDS ${_collection_files}
    COMMENT "Building the Ansible collection corvex.printers"
    VERBATIM)
  add_custom_target(ansible_collection ALL DEPENDS ${TALLOW_ANSIBLE_COLLECTION_TARBALL})
else()
  message(STATUS "ansible-galaxy not found: the Ansible collection's tarball is not built (docs/ansible.md)")
endif()
