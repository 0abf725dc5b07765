/*
 * Implements the simulated modem's firmware commands: the bootloader sequence 0x10, 0x12, 0x13,
 * 0x14 and 0x15, and the application's 0xD1 block. The bootloader handlers feed `bootIntake` step
 * by step, while 0xD1 feeds `remoteIntake` block by block. A finished file goes through `keep`
 * before anything changes. The bootloader then installs it at once, while the application only
 * stages it in `stagedFirmware`.
 */
#include "firmware_commands.h"

#include "configurator/devicelink/firmware_file.h"
#include "configurator/devicelink/firmware_plan.h"

namespace kmx::sim
{

namespace
{

constexpr std::uint8_t kBootloader = 0;
constexpr std::uint8_t kApplication = 1;
constexpr std::uint8_t kFlashWriteError = 6;

bool isBootCommand(std::uint8_t command)
{
    // 0x11 falls in the gap and is not a bootloader command.
    return command == 0x10 || (command >= 0x12 && command <= 0x15);
}

// The file went through the checks whole: kept where the options say.
std::uint8_t keep(ModemState& s, ByteView file)
{
    // Any non-empty answer from the optional `keepFirmware` hook counts as a failed flash write.
    if (s.keepFirmware && !s.keepFirmware(file).empty())
        return kFlashWriteError;
    return kOk;
}

std::optional<Bytes> bootStart(ModemState& s, ByteView p)
{
    if (!p.empty())
        return Bytes{kWrongLength};
    s.bootIntake.start();
    return Bytes{kOk};
}

std::optional<Bytes> bootSize(ModemState& s, ByteView p)
{
    if (p.size() != 4)
        return Bytes{kWrongLength};
    const auto r = s.bootIntake.announceSize(getLe32(p.data()));
    if (r == FirmwareIntake::Ok)
        s.applicationErased = true; // the pages for the new image are erased now
    return Bytes{r};
}

std::optional<Bytes> bootHeader(ModemState& s, ByteView p)
{
    if (p.size() != 2 + fwheader::kSize || getLe16(p.data()) != fwheader::kSize)
        return Bytes{kWrongLength};
    const ByteView header = p.subspan(2);
    // A bootloader that knows its hardware takes only firmware of its family; one that
    // reports hardware 0 or 0xFA does not know it and takes any.
    const std::uint8_t hardware = s.bootHardware.value_or(s.type);
    if (hardware != 0 && hardware != 0xFA &&
        (header[fwheader::kHardware] & 0x0F) != (hardware & 0x0F))
        return Bytes{FirmwareIntake::OutOfSequence};
    return Bytes{s.bootIntake.takeHeader(header)};
}

std::optional<Bytes> bootBlock(ModemState& s, ByteView p)
{
    const auto block = parseFirmwareBlockPayload(p);
    if (!block)
        return Bytes{kWrongLength};
    return Bytes{s.bootIntake.takeImageBlock(block->offset, block->data)};
}

std::optional<Bytes> bootEnd(ModemState& s, ByteView p)
{
    if (!p.empty())
        return Bytes{kWrongLength};
    if (const auto r = s.bootIntake.finish(); r != FirmwareIntake::Ok)
        return Bytes{r};
    // The file is copied out before `clear()` empties the intake, so a refusal by `keep` still
    // leaves the intake empty and the transfer must start over from 0x10.
    const Bytes file = s.bootIntake.file();
    s.bootIntake.clear();
    if (const std::uint8_t status = keep(s, file); status != kOk)
        return Bytes{status};
    installFirmware(s, file);
    // Reached only after a successful install, so a refused file leaves the application marked as
    // erased.
    s.applicationErased = false;
    return Bytes{kOk};
}

std::optional<Bytes> remoteBlock(ModemState& s, ByteView p)
{
    // Only checked when a password is configured.
    if (s.password && !s.passwordGiven)
        return Bytes{kPasswordRequired};
    const auto block = parseFirmwareBlockPayload(p);
    if (!block)
        return Bytes{kWrongLength};
    if (const auto r = s.remoteIntake.takeFileBlock(block->offset, block->data);
        r != FirmwareIntake::Ok)
        return Bytes{r};
    // Each block but the last is simply acknowledged.
    if (!s.remoteIntake.complete())
        return Bytes{kOk};
    const Bytes file = s.remoteIntake.file();
    s.remoteIntake.clear();
    if (const std::uint8_t status = keep(s, file); status != kOk)
        return Bytes{status};
    s.stagedFirmware = file; // installed by the next restart
    return Bytes{kOk};
}

} // namespace

std::map<std::uint8_t, Handler> firmwareCommands()
{
    return {{0x10, bootStart}, {0x12, bootSize}, {0x13, bootHeader},
            {0x14, bootBlock}, {0x15, bootEnd},  {0xD1, remoteBlock}};
}

bool knownInMode(std::uint8_t command, std::uint8_t mode)
{
    // The bootloader knows 0x00, 0x04 and its own sequence, the application everything but that
    // sequence, and any other mode knows no command.
    if (mode == kBootloader)
        return command == 0x00 || command == 0x04 || isBootCommand(command);
    return mode == kApplication && !isBootCommand(command);
}

void installFirmware(ModemState& s, ByteView file)
{
    // Both callers pass files completed by `FirmwareIntake`, which are longer than a header, so
    // `first()` stays in range.
    const FirmwareHeader h = decodeFirmwareHeader(file.first(fwheader::kSize));
    s.identity.version = {h.version, h.build1, h.build2, h.build3};
}

} // namespace kmx::sim
