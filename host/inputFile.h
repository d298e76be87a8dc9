// CInputFile: the file that orvel-host's --input names, opened for reading its lines.
//
// Open refuses, with the system's reason, what cannot be read as a file of lines: a path
// that does not exist or cannot be opened, and a folder, which the system lets a program
// open but not read, so that it would otherwise pass for an empty input.
//
// Not thread-safe; one per program run.

#ifndef ORVEL_HOST_INPUT_FILE_H_
#define ORVEL_HOST_INPUT_FILE_H_

#include <fstream>
#include <istream>
#include <string>

class CInputFile {
public:
    // True when the file at path is open for reading; false, with Error() set to the
    // reason ("No such file or directory", "Is a directory", ...), when it cannot be read.
    // REQUIRES: path is not empty; Open has not been called on this object before.
    bool Open(const std::string& path);

    // The open file. REQUIRES: Open returned true.
    std::istream& Stream() { return m_file; }
    const std::string& Error() const { return m_strError; }

private:
    std::ifstream m_file;
    std::string m_strError;
};

#endif  // ORVEL_HOST_INPUT_FILE_H_
