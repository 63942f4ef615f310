# A layer's library linked on its own: every object of it (whole archive)
# into an executable with an empty main, beside nothing but what the library
# itself links. A call into a higher layer is then an undefined reference and
# fails the build, where the program's executable, which links every layer,
# would resolve it and hide the reach.
function(tsr_link_alone library)
    set(main "${CMAKE_BINARY_DIR}/linked_alone_main.cpp")
    if(NOT EXISTS "${main}")
        file(WRITE "${main}" "int main() { return 0; }\n")
    endif()

    add_executable(${library}_linked_alone "${main}")
    target_link_libraries(${library}_linked_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()
