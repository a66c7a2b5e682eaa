# Reads the string constant `name` (constexpr char name[] = "...";) from a C++ header into
# `out_var`, unescaped and without a leading backslash, so that what the build hands to other
# tools is the code's own definition. The build configures again when the header changes.
function(read_header_string header name out_var)
    set(pattern "constexpr char ${name}\\[\\] = \"([^\"]*)\"")
    file(STRINGS ${header} lines REGEX "${pattern}")
    if(NOT lines MATCHES "${pattern}")
        message(FATAL_ERROR "${header} holds no line \"constexpr char ${name}[] = \"...\";\"")
    endif()
    string(REPLACE "\\\\" "\\" value "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^\\\\" "" value "${value}")
    set(${out_var} "${value}" PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
