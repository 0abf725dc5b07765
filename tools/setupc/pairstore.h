#pragma once
// The virtual COM pairs of one pair folder. A pair is two pseudo-terminals joined back to
// back by a joining process ("setupc --join", pairjoin.h); its ends are the links COMN and
// COMNS in the folder, and the record "<first>.pair" beside them holds both names and the
// pid of the joining process. (Records of pairs joined by socat, as earlier versions made
// them, are still read, listed and removed.)
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace kmx
{

struct ComPair {
    QString first;  // "COM7"
    QString second; // "COM7S"
    qint64 pid = 0; // the joining process
};

// Who may open the ports of new pairs: their group (-1 keeps the system's) and mode.
struct PairAccess {
    gid_t group = static_cast<gid_t>(-1);
    mode_t mode = 0600;
    QString groupName; // for messages
};

class PairStore
{
public:
    explicit PairStore(QString folder) : folder_(std::move(folder)) {}
    const QString& folder() const { return folder_; }

    // A port name is a plain file name: letters, digits, '_' and '-'.
    static bool validName(const QString& name);

    // Creates the folder when missing: mode 0700, or 0750 and the group of `access` when it
    // names one (the group enters the folder to open the ports; only the owner adds pairs).
    bool ensureFolder(const PairAccess& access, QString* error) const;
    std::vector<ComPair> pairs() const;
    std::optional<ComPair> find(const QString& name) const;

    // Makes both terminals (raw, with the group and mode of `access`) and their links,
    // starts the joining process detached (it outlives this program) and records the pair.
    // An existing pair with either name is removed first. The error names what failed and
    // the system's reason.
    bool start(ComPair& pair, const PairAccess& access, QString* error) const;
    // True when the joining process runs and both links lead to live terminals.
    bool alive(const ComPair& pair) const;
    // Ends the joining process and removes the links and the record; false, with the
    // system's reason, when a link or the record cannot be removed.
    bool remove(const ComPair& pair, QString* error = nullptr) const;

    // The group and mode that new ports get when nothing is asked: a set-group-ID folder
    // (a shared pair folder) gives its group and 0660, any other the system's group and 0600.
    PairAccess defaultAccess() const;

private:
    QString linkPath(const QString& name) const { return folder_ + "/" + name; }
    QString recordPath(const ComPair& p) const { return folder_ + "/" + p.first + ".pair"; }
    bool writeRecord(const ComPair& p, QString* error) const;

    QString folder_;
};

} // namespace kmx
