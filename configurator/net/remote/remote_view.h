#pragma once
// What the remote session needs of the remote-configuration page besides the device link's
// view (messages and the caption go there): the state label ConfServState and the open/
// closed state of the button (its tag). The window implements it; kmxcfg prints.
#include <string>

namespace kmx
{

class RemoteView
{
public:
    virtual ~RemoteView() = default;
    virtual void showServerState(const std::string& text) = 0;
    virtual void serverOpened(bool open) = 0;
};

} // namespace kmx
