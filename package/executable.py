"""A Windows executable's headers, read by pefile: the one place the packaging programs and their
tests read them.

read() gives what is asked of an executable: its machine, its kind, its link time, its optional
header's magic and subsystem, the protections Windows applies as it loads it, its sections'
kinds, the DLLs it imports, its version resource, its certificate table (where an Authenticode
signature is kept) and its code section. edited() writes fields of the
headers back in place, for the tests that plant faults in a copy.
"""
from pathlib import Path

import pefile

from failure import Failure

AMD64 = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
PE32_PLUS = pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
CONSOLE = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
GUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
_IMPORT = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]
_RESOURCE = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]
_SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
_CHARACTERISTICS = pefile.DLL_CHARACTERISTICS
_WRITE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
_EXECUTE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]


class NotAnExecutable(Failure):
    """The bytes are no PE file; `value` is pefile's reason, the message as pefile words it."""

    def __init__(self, error):
        super().__init__(str(error))
        self.value = error.value


def certificate_directory(pe):
    """The data directory entry of the certificate table: its file offset and size."""
    return pe.OPTIONAL_HEADER.DATA_DIRECTORY[_SECURITY]


class Executable:
    """The headers of one executable; the import and resource directories are parsed only when
    asked for."""

    def __init__(self, data):
        try:
            self._pe = pefile.PE(data=data, fast_load=True)
        except pefile.PEFormatError as error:
            raise NotAnExecutable(error) from error
        header, optional = self._pe.FILE_HEADER, self._pe.OPTIONAL_HEADER
        self.machine = header.Machine
        self.executable_image = bool(header.IMAGE_FILE_EXECUTABLE_IMAGE)
        self.dll = bool(header.IMAGE_FILE_DLL)
        self.link_time = header.TimeDateStamp
        self.magic = optional.Magic
        self.subsystem = optional.Subsystem
        flags = optional.DllCharacteristics
        # Loaded at a random address (address-space layout randomisation), anywhere in the
        # 64-bit space, and with data never executable (DEP).
        self.dynamic_base = bool(flags & _CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"])
        self.high_entropy_va = bool(flags & _CHARACTERISTICS[
            "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"])
        self.nx_compatible = bool(flags & _CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"])
        # Each section's name, and whether its memory is writable and whether executable.
        self.sections = [(section.Name.rstrip(b"\0").decode("ascii", "replace"),
                          bool(section.Characteristics & _WRITE),
                          bool(section.Characteristics & _EXECUTE))
                         for section in self._pe.sections]

    def imports(self):
        """The names of the DLLs it imports, in their order, and whether it has an import
        directory at all (one that is there but gives no DLL cannot be read)."""
        self._pe.parse_data_directories(directories=[_IMPORT])
        given = bool(self._pe.OPTIONAL_HEADER.DATA_DIRECTORY[_IMPORT].VirtualAddress)
        names = [entry.dll.decode("ascii", "replace")
                 for entry in getattr(self._pe, "DIRECTORY_ENTRY_IMPORT", [])]
        return names, given

    def version(self):
        """None without a version resource; else its file version (four numbers), or () when
        the resource holds no fixed file information."""
        self._pe.parse_data_directories(directories=[_RESOURCE])
        resources = getattr(self._pe, "DIRECTORY_ENTRY_RESOURCE", None)
        if not resources or not any(entry.id == pefile.RESOURCE_TYPE["RT_VERSION"]
                                    for entry in resources.entries):
            return None
        fixed = getattr(self._pe, "VS_FIXEDFILEINFO", None)
        if not fixed:
            return ()
        return (fixed[0].FileVersionMS >> 16, fixed[0].FileVersionMS & 0xFFFF,
                fixed[0].FileVersionLS >> 16, fixed[0].FileVersionLS & 0xFFFF)

    def certificate_table(self):
        """(file offset, size) of the certificate table; (0, 0) when there is none."""
        entry = certificate_directory(self._pe)
        return entry.VirtualAddress, entry.Size

    def code_section(self):
        """(file offset, size) of the code section's raw data."""
        code = next(section for section in self._pe.sections
                    if section.Name.rstrip(b"\0") == b".text")
        return code.PointerToRawData, code.SizeOfRawData


def read(source):
    """The executable at a path, or in bytes. OSError when the file cannot be read,
    NotAnExecutable when it is no PE file."""
    data = source if isinstance(source, (bytes, bytearray)) else Path(source).read_bytes()
    return Executable(data)


def edited(data, change):
    """The executable's bytes after change(pe) has set fields of its headers, pe being pefile's
    full reading of it; pefile writes them back in place."""
    pe = pefile.PE(data=data)
    change(pe)
    return pe.write()
