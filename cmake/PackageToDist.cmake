# Run by cpack after it has made the zip: copies it to dist/.
foreach(package ${CPACK_PACKAGE_FILES})
    file(COPY ${package} DESTINATION ${CPACK_VUDERID_DIST})
    get_filename_component(name ${package} NAME)
    message(STATUS "Package: ${CPACK_VUDERID_DIST}/${name}")
endforeach()
