#pragma once
// The process that joins the two ends of a virtual COM pair. Each end is the master of a
// pseudo-terminal whose slave is the port that software opens (through its link COMN or
// COMNS). Bytes written into one port come out of the other while someone holds that other
// port open; while nobody does, they are dropped, as on a serial line with nothing attached:
// the next program to open the port never reads what was meant for an earlier one. What a
// program left unread when it closed the port is dropped with it.
//
// A master reports POLLHUP while nobody holds its slave open; inotify on the slaves says
// when one is opened again, so the loop never polls an idle pair.
#include <string>

namespace kmx
{

// Where the pair's links are: once one of them or the folder is removed, nobody reaches the
// pair any more and its process ends.
struct PairLinks {
    std::string folder, first, second;
};

// Runs until the process is killed or the pair's links are removed (then returns 0).
// Returns errno when the loop cannot go on.
int joinPair(int masterA, int masterB, const PairLinks& links);

// True while some process holds the slave of `master` open.
bool pairEndOpen(int master);

} // namespace kmx
