#pragma once

// The machine's processes as /proc lists them: enough to find a process's
// children or the members of a process group, and to add up the CPU time they spend.

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace webviewtest
{

struct ProcessEntry
{
    int parent = 0;
    int group = 0;       // the process group
    char state = '?';    // 'Z' for a zombie, which has ended but is not yet reaped
    std::string name;    // the executable's name, cut to 15 characters by the kernel
    long long ticks = 0; // CPU time, user + system, with reaped children, in clock ticks
};

inline std::map<int, ProcessEntry> readProcessTable()
{
    std::map<int, ProcessEntry> result;

    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const auto pid = std::atoi (entry->d_name);

            if (pid <= 0)
                continue;

            std::ifstream stat ("/proc/" + std::string (entry->d_name) + "/stat");
            std::string line;
            std::getline (stat, line);

            // The name is in parentheses and may itself hold spaces or parentheses.
            const auto open = line.find ('('), close = line.rfind (')');

            if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
                continue;

            std::istringstream rest (line.substr (close + 2));
            std::vector<std::string> f;

            for (std::string field; rest >> field;)
                f.push_back (field);

            if (f.size() < 15)
                continue;

            // After the name: state(0) ppid(1) pgrp(2) ... utime(11) stime(12) cutime(13) cstime(14)
            ProcessEntry p;
            p.name = line.substr (open + 1, close - open - 1);
            p.state = f[0].empty() ? '?' : f[0][0];
            p.parent = std::atoi (f[1].c_str());
            p.group = std::atoi (f[2].c_str());
            p.ticks = std::atoll (f[11].c_str()) + std::atoll (f[12].c_str()) + std::atoll (f[13].c_str()) + std::atoll (f[14].c_str());
            result[pid] = p;
        }

        closedir (dir);
    }

    return result;
}

} // namespace webviewtest
