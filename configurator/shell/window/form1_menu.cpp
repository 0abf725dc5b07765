// The picture menu's commands.
#include "form1.h"
#include "linkhost.h"

void TForm1::MenuImageClick(int tag)
{
    switch (tag) {
    case 0:
        Load_default();
        SelectPage(0);
        break;
    case 1:
        OpenConfig();
        SelectPage(0);
        break;
    case 2:
        SaveConfig();
        break;
    case 3:
        SelectPage(3);
        break;
    case 4:
        SelectPage(1);
        break;
    case 5:
        SelectPage(0);
        break;
    case 6:
        lastUserOperation_ = 20;
        break;
    case 7:
        lastUserOperation_ = 10;
        break;
    case 8:
        lastUserOperation_ = 40;
        deviceLink().ResetDevice(0);
        break;
    case 9:
        SelectPage(2);
        break;
    case 10:
        SelectPage(4);
        break;
    default:
        break;
    }
}
