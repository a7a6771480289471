#include "app/windows.h"

Windows& windows()
{
    static Windows w;
    return w;
}
