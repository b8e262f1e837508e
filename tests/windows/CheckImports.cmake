# Checks that each Windows DLL given imports Windows system DLLs only and exports exactly its
# format's entry points, as objdump reads the file's import and export tables.
#   cmake -DOBJDUMP=... -DCHECKS="file=Entry1,Entry2;file=..." -P CheckImports.cmake
# A DLL outside the list below would have to ship beside the plug-in (a C++ runtime, say), which
# hosts do not look for.
set(system_dlls ADVAPI32 COMDLG32 GDI32 IMM32 KERNEL32 OLE32 OLEAUT32 RPCRT4 SHELL32 SHLWAPI
    USER32 VERSION WININET WINMM WS2_32 WSOCK32 msvcrt COMCTL32 DWMAPI DXGI CRYPT32)

set(failures "")
foreach(check IN LISTS CHECKS)
    string(REPLACE "=" ";" check "${check}")
    list(GET check 0 file)
    list(GET check 1 expected_exports)
    string(REPLACE "," ";" expected_exports "${expected_exports}")

    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(APPEND failures "${file}: objdump failed")
        continue()
    endif()

    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    if(NOT imports)
        list(APPEND failures "${file}: no imports found")
    endif()
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL]" "\\1" name "${import}")
        string(TOUPPER "${name}" upper)
        set(known FALSE)
        foreach(system IN LISTS system_dlls)
            string(TOUPPER "${system}" system_upper)
            if(upper STREQUAL system_upper)
                set(known TRUE)
            endif()
        endforeach()
        if(NOT known)
            list(APPEND failures "${file}: imports ${name}.dll, not a Windows system DLL")
        endif()
    endforeach()

    # The export table's names: the lines "\t[   0] Name" after "[Ordinal/Name Pointer] Table",
    # up to the first empty line.
    set(names "")
    string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
    if(start GREATER -1)
        string(SUBSTRING "${dump}" ${start} -1 table)
        string(REPLACE "\n" ";" lines "${table}")
        list(REMOVE_AT lines 0)
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "^[ \t]*\\[ *[0-9]+[]] ([A-Za-z_][A-Za-z0-9_@]*)$")
                break()
            endif()
            list(APPEND names ${CMAKE_MATCH_1})
        endforeach()
    endif()
    list(SORT names)
    list(SORT expected_exports)
    if(NOT names STREQUAL expected_exports)
        list(APPEND failures "${file}: exports '${names}', expected '${expected_exports}'")
    endif()
    message(STATUS "${file}: imports ${imports}; exports ${names}")
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
