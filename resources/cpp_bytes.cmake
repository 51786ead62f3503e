# Sets `out_var` to the bytes of `file` as a C++ initializer list, twelve a line.
function(cpp_bytes file out_var)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
        bytes "${bytes}")
    set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()
