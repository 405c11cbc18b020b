# The package's Python steps run under Debian's own interpreter, with modules that Debian
# packages: the notices step reads the packages' copyright files with python3-debian, and the
# check of what ships (which validates the built manifest in the package step too) reads the
# manifest with python3-jsonschema, the executable with python3-pefile (as the bill of materials
# does, for the DLLs it imports) and the images with python3-pil. A python3 found earlier on PATH (pyenv, a virtual environment) may lack them.
include_guard(GLOBAL)
find_program(ORVANTA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Debian's python3, with python3-debian, python3-jsonschema, python3-pefile and python3-pil")
if(ORVANTA_DEBIAN_PYTHON)
  execute_process(
    COMMAND "${ORVANTA_DEBIAN_PYTHON}" -c "import debian.copyright, jsonschema, pefile, PIL"
    RESULT_VARIABLE orvanta_python_modules OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT ORVANTA_DEBIAN_PYTHON OR NOT orvanta_python_modules EQUAL 0)
  message(FATAL_ERROR "The package's Python steps need /usr/bin/python3 with python3-debian, "
    "python3-jsonschema, python3-pefile and python3-pil: tools/install-deps.sh native")
endif()
