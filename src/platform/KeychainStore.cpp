#include "platform/KeychainStore.h"

QString description(const KeychainError& error)
{
    return error.message;
}
