// A stand-in for gnuplot on Windows, for the test of route_sim.exe drawing
// its charts: `gnuplot <name>.gp` run in a folder that holds the script
// writes <name>.svg there, as gnuplot does with the simulator's scripts.
#include <cstdio>
#include <fstream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "gnuplot stand-in: one script, please\n");
        return 2;
    }
    const std::wstring script = argv[1];
    if (script.size() < 4 || script.compare(script.size() - 3, 3, L".gp") != 0 ||
        !std::ifstream(script.c_str())) {
        std::fprintf(stderr, "gnuplot stand-in: no such script in the current folder\n");
        return 1;
    }
    std::ofstream((script.substr(0, script.size() - 3) + L".svg").c_str()) << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    return 0;
}
