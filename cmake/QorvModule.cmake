# qorv_module(<name> [<fragment> ...]): the static library qorv_<name> of the
# module in the current folder. Its sources come from the module's own
# <fragment>.cmake files (one per area of the module), each of which calls
# target_sources(qorv_<name> ...) and declares what that area links. A named
# fragment that is missing stops the configure step.
function(qorv_module name)
  set(target qorv_${name})
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(fragment IN LISTS ARGN)
    include(${CMAKE_CURRENT_SOURCE_DIR}/${fragment}.cmake)
  endforeach()
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
endfunction()

# qorv_test_fragments(<fragment> ...): includes the named test fragments; a
# missing one is a configure error, so no test is dropped without notice.
macro(qorv_test_fragments)
  foreach(fragment IN ITEMS ${ARGN})
    include(${CMAKE_CURRENT_SOURCE_DIR}/${fragment}.cmake)
  endforeach()
endmacro()
