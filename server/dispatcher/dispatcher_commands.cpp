/*
 * Answers the dispatcher protocol on the server side. handle() ignores commands for which
 * dispatcherRequestSize gives zero. To a connection not logged in, it answers NotLoggedIn for
 * every command except Authenticate and GetMaxConnections. The rest go to one method per command,
 * which turns the request into DispatcherBackend calls and encodes one reply; a default
 * DispatcherReply carries no answer bytes. Login refusals are kept as one run per address and
 * port, so repeated failures log compactly; peerGone() ends that run. A successful SetServerParams
 * only flags restartService in its reply.
 */
#include "dispatcher_commands.h"

#include "common/dispatcher_records.h"
#include "common/peeraddress.h"
#include "server/dispatcher/dispatcher_settings.h"

namespace kmx
{
namespace
{

constexpr auto kServer = DispatcherSide::Server;

// Commands that need the logged-in connection.
bool needsLogIn(DispatcherCommand command)
{
    switch (command) {
    case DispatcherCommand::Authenticate:
    case DispatcherCommand::GetMaxConnections:
        return false;
    default:
        return true;
    }
}

DispatcherReply answer(Bytes bytes)
{
    DispatcherReply r;
    r.answer = std::move(bytes);
    return r;
}

// The status byte goes in the header and the 16-bit value after it.
DispatcherReply wordAnswer(DispatcherCommand command, std::uint8_t status, std::uint16_t value)
{
    return answer(
        DispatcherWordMessage{DispatcherHeader(kServer, command, status), value}.encode());
}

} // namespace

Bytes dispatcherStatusAnswer(DispatcherStatus status)
{
    return DispatcherShortMessage{
        DispatcherHeader(kServer, DispatcherCommand::Status, static_cast<std::uint8_t>(status))}
        .encode();
}

DispatcherReply DispatcherCommands::handle(const DispatcherMessage& message,
                                           const DispatcherPeer& peer)
{
    auto command = static_cast<DispatcherCommand>(message.header.command);
    // This check comes before the login check, so such a request gets neither data nor a
    // NotLoggedIn status.
    if (!dispatcherRequestSize(message.header.command))
        return {};
    // Because this runs before the switch, every method below except authenticate and
    // getMaxConnections may assume the connection is logged in.
    if (needsLogIn(command) && !session_.isLoggedInConnection(peer))
        return answer(dispatcherStatusAnswer(DispatcherStatus::NotLoggedIn));
    switch (command) {
    case DispatcherCommand::Authenticate:
        return authenticate(message, peer);
    case DispatcherCommand::GetModemCount:
        return getModemCount();
    case DispatcherCommand::GetModemParams:
        return getModemParams(message);
    case DispatcherCommand::GetMaxConnections:
        return getMaxConnections();
    case DispatcherCommand::GetActiveConnections:
        // Logged only; what an answer would carry was never settled and no dispatcher asks.
        backend_.WriteLog("disp: get active connections");
        return {};
    case DispatcherCommand::GetModemState:
        return getModemState(message);
    case DispatcherCommand::SetModemParams:
        return setModemParams(message);
    case DispatcherCommand::GetServerParams:
        return getServerParams();
    case DispatcherCommand::SetServerParams:
        return setServerParams(message);
    // A Status message from a dispatcher gets no answer.
    case DispatcherCommand::Status:
        break;
    }
    return {};
}

DispatcherReply DispatcherCommands::authenticate(const DispatcherMessage& message,
                                                 const DispatcherPeer& peer)
{
    ByteView credentials = message.bytes.subspan(AuthenticateRequest::kCredentialsOffset);
    // Credentials are checked against the settings of the last start, not against what the file
    // holds now.
    const DispatcherServerSettings started = backend_.serverSettings();
    switch (checkCredentials(credentials, started.credentials)) {
    case CredentialsCheck::WrongLogin:
        return refuseLogin(DispatcherStatus::WrongLogin, "неверный логин", peer);
    case CredentialsCheck::WrongPassword:
        return refuseLogin(DispatcherStatus::WrongPassword, "неверный пароль", peer);
    case CredentialsCheck::Accepted:
        break;
    }
    // Even matching credentials are refused when the stored password could not be opened.
    if (!started.passwordUsable)
        return refuseLogin(DispatcherStatus::WrongPassword, "пароль диспетчера не читается", peer);
    // An empty password (a settings file edited by hand) is no password: only this
    // machine may log in with it, to set one.
    if (started.credentials.password.empty() && !isLoopbackAddressText(peer.address))
        return refuseLogin(DispatcherStatus::WrongPassword,
                           "пустой пароль, вход только с этой машины", peer);
    // The factory password is known to everyone: until it is changed (from this machine),
    // only this machine may log in with it.
    if (started.credentials.password == kDispatcherDefaultPassword &&
        !isLoopbackAddressText(peer.address)) {
        // The factory-password notice is logged once per DispatcherCommands object; later remote
        // attempts are logged only through refuseLogin.
        if (!factoryPasswordNoticed_) {
            factoryPasswordNoticed_ = true;
            backend_.WriteLog("Пароль диспетчера заводской: вход разрешён только с этой машины "
                              "(127.0.0.1, ::1); смените пароль отсюда (kmxdisp --server "
                              "127.0.0.1 ... server set)");
        }
        return refuseLogin(DispatcherStatus::WrongPassword,
                           "заводской пароль, вход только с этой машины", peer);
    }
    // The run of refusals before this success is closed first, so its count reaches the log ahead
    // of the success lines.
    endRefusals(peer);
    backend_.WriteLog("disp: autentification");
    session_.logIn(peer);
    backend_.WriteLog("Диспетчер авторизован. Адрес: " + peer.address);
    DispatcherReply r = answer(dispatcherStatusAnswer(DispatcherStatus::LoginAccepted));
    // login repeats the status outside the encoded bytes, for the code that receives the reply.
    r.login = DispatcherStatus::LoginAccepted;
    return r;
}

DispatcherReply DispatcherCommands::refuseLogin(DispatcherStatus status, const std::string& why,
                                                const DispatcherPeer& peer)
{
    // The address, never what was sent as the password. A run of identical refusals on one
    // connection (password guessing) is its first attempt and a count when the run ends.
    const std::string line = "disp: вход отклонён (" + why + "). Адрес: " + peer.address;
    // Runs are keyed by address and port, so each connection counts its own. When the writer hands
    // back this very refusal line (the start of a run), "disp: autentification" is logged before
    // it, as on the success path; a count line is logged alone.
    refusals_[{peer.address, peer.port}].write(line, [&](const std::string& l) {
        if (l == line)
            backend_.WriteLog("disp: autentification");
        backend_.WriteLog(l);
    });
    DispatcherReply r = answer(dispatcherStatusAnswer(status));
    r.login = status;
    return r;
}

void DispatcherCommands::endRefusals(const DispatcherPeer& peer)
{
    auto it = refusals_.find({peer.address, peer.port});
    if (it == refusals_.end())
        return;
    // Hands any line still pending for the run, such as its count, to the log.
    it->second.end([this](const std::string& l) { backend_.WriteLog(l); });
}

void DispatcherCommands::peerGone(const DispatcherPeer& peer)
{
    endRefusals(peer);
    // The run is ended before its key is erased, so its pending line is not lost; a new connection
    // from the same address and port starts a fresh run.
    refusals_.erase({peer.address, peer.port});
}

DispatcherReply DispatcherCommands::getModemCount()
{
    backend_.WriteLog("disp: get modems count");
    auto count = backend_.modemCount();
    // Status 1 with the count sent as a 16-bit word.
    return wordAnswer(DispatcherCommand::GetModemCount, 1, static_cast<std::uint16_t>(count));
}

DispatcherReply DispatcherCommands::getModemParams(const DispatcherMessage& message)
{
    auto request = DispatcherWordMessage::decode(message.bytes);
    if (!request)
        return {};
    const std::uint16_t index = request->value;
    backend_.WriteLog("disp: get modem params, index " + std::to_string(index));
    ModemParamsRecord record;
    record.header = DispatcherHeader(kServer, DispatcherCommand::GetModemParams, 0);
    record.index = index;
    const auto section = backend_.modemSectionAt(index);
    // An index at or past the count gets status kDispatcherNotFound, with the index still echoed
    // so the dispatcher knows which row it asked for.
    if (!section) {
        record.header.status = kDispatcherNotFound;
        return answer(record.encode());
    }
    const auto& m = *section;
    record.firmware = m.firmware;
    record.imei = m.imei;
    record.name = m.name;
    record.type = m.type;
    record.number1 = m.number1;
    record.number2 = m.number2;
    // comPort goes out as a signed 16-bit value, so a stored -1 stays -1; serial and tcpPort go
    // out unsigned.
    record.comPort = static_cast<std::int16_t>(m.comPort);
    record.serial = static_cast<std::uint16_t>(m.serial);
    record.tcpPort = static_cast<std::uint16_t>(m.tcpPort);
    record.toModem = m.toModem;
    return answer(record.encode());
}

DispatcherReply DispatcherCommands::getMaxConnections()
{
    backend_.WriteLog("disp: get max connections");
    return wordAnswer(DispatcherCommand::GetMaxConnections, 1, kDispatcherMaxConnections);
}

DispatcherReply DispatcherCommands::getModemState(const DispatcherMessage& message)
{
    auto request = ModemStateRequest::decode(message.bytes);
    if (!request)
        return {};
    ModemStateRecord record;
    record.header = DispatcherHeader(kServer, DispatcherCommand::GetModemState, 0);
    // The request's row is echoed in both the found and the not-found answer.
    record.row = request->row;
    auto state = backend_.modemState(request->imei);
    if (!state) {
        record.header.status = kDispatcherNotFound;
        return answer(record.encode());
    }
    record.signalQuality = state->signalQuality;
    record.identified = state->identified;
    record.lastPacketTime = state->lastPacketTime;
    record.remoteAddress = state->remoteAddress;
    return answer(record.encode());
}

DispatcherReply DispatcherCommands::setModemParams(const DispatcherMessage& message)
{
    auto record = ModemParamsRecord::decode(message.bytes);
    if (!record)
        return {};
    backend_.WriteLog("disp: set modem params");
    // The write's result does not change the answer: the modem is still dropped when its IMEI is
    // not empty, and status 1 is returned either way.
    backend_.writeModemBridgeKeys(record->imei, record->comPort, record->tcpPort, record->toModem);
    // An empty IMEI names no modem; looked up, it would match a free or an unidentified
    // slot and drop a connection that has nothing to do with the change.
    if (!record->imei.empty())
        backend_.dropModem(record->imei);
    // Echoes the record's index as the answer's value.
    return wordAnswer(DispatcherCommand::SetModemParams, 1, record->index);
}

DispatcherReply DispatcherCommands::getServerParams()
{
    backend_.WriteLog("disp: get server params");
    DispatcherServerSettings started = backend_.serverSettings();
    ServerParamsRecord record;
    record.header = DispatcherHeader(kServer, DispatcherCommand::GetServerParams, 0);
    record.modemPort = started.modemPort;
    record.dispatcherPort = started.dispatcherPort;
    record.tcpMin = started.tcpMin;
    record.tcpMax = started.tcpMax;
    record.startComPort = started.startComPort;
    // The ports come from the last start, while the login and password are read from the file now.
    record.credentials = backend_.storedCredentials();
    return answer(record.encode(drawScrambleKey()));
}

DispatcherReply DispatcherCommands::setServerParams(const DispatcherMessage& message)
{
    auto record = ServerParamsRecord::decode(message.bytes);
    if (!record)
        return {};
    backend_.WriteLog("disp: set server params");
    DispatcherServerSettings settings;
    settings.modemPort = record->modemPort;
    settings.dispatcherPort = record->dispatcherPort;
    settings.tcpMin = record->tcpMin;
    settings.tcpMax = record->tcpMax;
    settings.startComPort = record->startComPort;
    settings.credentials = record->credentials;
    // An empty password would lock every dispatcher out (the consoles refuse to send
    // one): refused, and nothing is written.
    if (settings.credentials.password.empty()) {
        backend_.WriteLog("disp: set server params: пустой пароль диспетчера не принят, "
                          "параметры не записаны");
        // kSetServerRefused marks this case apart from 0 (the write failed) and 1 (written).
        return answer(DispatcherShortMessage{
            DispatcherHeader(kServer, DispatcherCommand::SetServerParams, kSetServerRefused)}
                          .encode());
    }
    // Written before the answer, so that the answer can say whether it was: a dispatcher
    // told "done" must not find the old password still in force.
    if (const auto written = backend_.writeServerSettings(settings); !written) {
        backend_.WriteLog("disp: set server params: параметры не записаны: " + written.error());
        // Status 0: the dispatcher learns that nothing was written, and no restart is asked for.
        return answer(
            DispatcherShortMessage{DispatcherHeader(kServer, DispatcherCommand::SetServerParams, 0)}
                .encode());
    }
    DispatcherReply reply = answer(
        DispatcherShortMessage{DispatcherHeader(kServer, DispatcherCommand::SetServerParams, 1)}
            .encode());
    // Set only on this path, where the settings were written; per the backend's contract, the
    // restart runs after this handler has returned.
    reply.restartService = true;
    return reply;
}

} // namespace kmx
