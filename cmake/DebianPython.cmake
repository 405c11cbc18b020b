# The notices step reads the Debian packages' copyright files with python3-debian, so it runs
# under Debian's own interpreter: a python3 found earlier on PATH (pyenv, a virtual environment)
# may lack the module.
include_guard(GLOBAL)
find_program(ORVANTA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Debian's python3, with python3-debian installed")
if(ORVANTA_DEBIAN_PYTHON)
  execute_process(COMMAND "${ORVANTA_DEBIAN_PYTHON}" -c "import debian.copyright"
    RESULT_VARIABLE orvanta_python_debian OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT ORVANTA_DEBIAN_PYTHON OR NOT orvanta_python_debian EQUAL 0)
  message(FATAL_ERROR "The notices step needs /usr/bin/python3 with python3-debian: "
    "tools/install-deps.sh native (or apt-get install python3-debian)")
endif()
