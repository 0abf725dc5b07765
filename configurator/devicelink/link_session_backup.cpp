// The backup before a write: the modem's configuration read into a buffer of its own (the
// editor keeps what is to be written) and saved as a configuration file; the write starts
// only once the file is on the disk.
#include <algorithm>

#include "configuration_editor.h"
#include "configurator/config/backupstore.h"
#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"
#include "device_link_view.h"
#include "device_texts.h"
#include "link_session.h"

namespace kmx
{

namespace
{
// Read answer: status, block number, 16-bit count, then the block.
constexpr std::size_t kReadHeader = 4;
constexpr std::uint8_t kPasswordRequired = 4;
} // namespace

std::string LinkSession::backupText(const char* key, const char* fallback,
                                    const std::string& arg) const
{
    return formatText(lang_.GetString("Backups", key, fallback), {arg});
}

void LinkSession::backupFailed(const std::string& reason)
{
    backupReading_ = false;
    const std::string text = backupText("NotMade",
                                        "Резервная копия конфигурации модема не сделана (%s): "
                                        "запись не начата//\\ No backup of the modem's "
                                        "configuration was made (%s): nothing was written",
                                        reason);
    progressEnd(text);
    operationEnded(false, text);
}

bool LinkSession::backupBeforeWrite()
{
    if (!backups_)
        return true;
    // The configuration read on this connection still stands unless something was written
    // since, the connection ended, or another modem answers now.
    const LinkState& s = link_.state();
    if (modemImageKnown_ && s.connected && s.configExchanged &&
        modemImageImei_ == monitoring::imeiText(record_))
        return saveBackup(modemImage_);
    backupReading_ = true;
    backupNextBlock_ = 0;
    backupImage_ = {};
    const std::uint8_t mainBlock[1] = {0x00};
    link_.SendCommand(0x20, mainBlock);
    watchOperationText(backupText("Reading",
                                  "Резервная копия: чтение конфигурации модема ...//\\ "
                                  "Backup: reading the modem's configuration ...",
                                  ""));
    return false;
}

bool LinkSession::saveBackup(const config::ConfigImage& image)
{
    const std::uint32_t now = clock_ ? clock_() : config::systemLocalSeconds();
    const auto saved = backups_->save(monitoring::imeiText(record_), image.main, image.modbus, now);
    if (!saved) {
        backupFailed(saved.error());
        return false;
    }
    lastBackup_ = *saved;
    return true;
}

void LinkSession::backupReadAnswer(ByteView p)
{
    const std::uint8_t status = p[0];
    if (status == kPasswordRequired) {
        // After the password the write starts again, and with it the backup.
        GetPassword('?');
        return;
    }
    if (status != 0) {
        backupFailed(StatusToText(lang_, status));
        return;
    }
    const int block = p.size() > 1 ? p[1] : -1;
    if (block != 0 && block != 1) {
        backupFailed(message(13));
        return;
    }
    // The Modbus block of a read that was still under way when the write was asked for is
    // not this backup's: only the main block asked for first, then the Modbus block.
    if (block != backupNextBlock_)
        return;
    backupNextBlock_ = 1;
    std::size_t count = p.size() >= kReadHeader ? (p[2] | (p[3] << 8)) : 0;
    count = std::min<std::size_t>(count, config::kBlockSize);
    count = std::min(count, p.size() - std::min(p.size(), kReadHeader));
    config::Block& target = block == 0 ? backupImage_.main : backupImage_.modbus;
    std::copy_n(p.begin() + kReadHeader, count, target.begin());
    if (block == 0) {
        const std::uint8_t modbusBlock[1] = {0x01};
        link_.SendCommand(0x20, modbusBlock);
        return;
    }
    backupReading_ = false;
    modemImage_ = backupImage_;
    modemImageKnown_ = true;
    modemImageImei_ = monitoring::imeiText(record_);
    if (saveBackup(backupImage_))
        beginWrite();
}

} // namespace kmx
