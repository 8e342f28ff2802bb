# SPDX-License-Identifier: GPL-3.0-or-later
# Declares a module's GoogleTest executable and registers its tests with CTest:
#
#     add_module_tests(<name> [GUI] SOURCES <file>... [LIBRARIES <target>...])
#
# The tests are named "<name>.<Suite>.<Test>" minus a trailing "_tests" (config_tests gives
# "config.Suite.Test"). GUI suites get the test main that makes a QApplication on the offscreen
# platform; the others get GoogleTest's own main.
function(add_module_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "GUI" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} project_options)
    string(REGEX REPLACE "_tests$" "" prefix ${name})
    if(arg_GUI)
        target_link_libraries(${name} PRIVATE testsupport_gui_main Qt6::Test)
        gtest_discover_tests(${name}
            TEST_PREFIX "${prefix}."
            PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 30)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
        gtest_discover_tests(${name} TEST_PREFIX "${prefix}." DISCOVERY_MODE PRE_TEST)
    endif()
endfunction()
