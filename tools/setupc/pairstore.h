#pragma once
// The virtual COM pairs of one pair folder. A pair is two pseudo-terminals joined back to
// back by a socat process; its ends are the links COMN and COMNS in the folder, and the
// record "<first>.pair" beside them holds both names and the pid of the joining process.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kmx
{

struct ComPair {
    QString first;  // "COM7"
    QString second; // "COM7S"
    qint64 pid = 0; // the joining socat process
};

class PairStore
{
public:
    explicit PairStore(QString folder) : folder_(std::move(folder)) {}
    const QString& folder() const { return folder_; }

    // A port name is a plain file name: letters, digits, '_' and '-'.
    static bool validName(const QString& name);

    // Creates the folder (mode 0700) when missing.
    bool ensureFolder(QString* error) const;
    std::vector<ComPair> pairs() const;
    std::optional<ComPair> find(const QString& name) const;

    // Starts the joining process detached (it outlives this program), waits for both
    // links, records the pair. An existing pair of the same names is replaced.
    bool start(ComPair& pair, QString* error) const;
    // True when the joining process runs and both links lead to live terminals.
    bool alive(const ComPair& pair) const;
    // Ends the joining process and removes the links and the record.
    void remove(const ComPair& pair) const;

private:
    QString linkPath(const QString& name) const { return folder_ + "/" + name; }
    QString recordPath(const ComPair& p) const { return folder_ + "/" + p.first + ".pair"; }
    bool writeRecord(const ComPair& p) const;

    QString folder_;
};

} // namespace kmx
