// Writes its argument list, program path first, to the file named by
// TARVO_ARGV_OUT: each element followed by one NUL byte. Written to a temporary
// name and renamed, so a reader never sees half a list.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("TARVO_ARGV_OUT");
    if (out == nullptr) return 2;
    std::string temporary = std::string(out) + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return 3;
    for (int i = 0; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
    }
    if (std::fclose(f) != 0) return 4;
    return std::rename(temporary.c_str(), out) == 0 ? 0 : 5;
}
