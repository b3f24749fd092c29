// Writes seed packages for tarn_package_fuzz into the folder given: tarn_package_fuzz_seeds DIR
#include <QString>

#include "ZipWriter.h"

// Each writeZip entry is a name, its content and, for a link, a third field set to true.
int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    writeZip(dir + "/plain.zip", {{"gain_1000x1500.gn", "g"}, {"defect_1000x1500.dft", "d"}});
    writeZip(dir + "/folders.zip", {{"sub/", ""}, {"sub/gain_1300x1800.gn", "g"}});
    writeZip(dir + "/dotdot.zip", {{"a.gn", "g"}, {"../escape.gn", "x"}});
    writeZip(dir + "/absolute.zip", {{"/tmp/abs.gn", "x"}});
    // The second entry's path runs through the link before it, so the order of the two matters.
    writeZip(dir + "/link.zip", {{"link", "/etc", true}, {"link/passwd", "x"}});
    writeZip(dir + "/backslash.zip", {{"..\\..\\win.gn", "x"}});
    return 0;
}
