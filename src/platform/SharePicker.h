#pragma once

#include <QList>
#include <QString>

// Hands a file to another application for sharing: the desktop has no share sheet, so the choices
// are the tools it does have. Used on the main thread.
class SharePicker
{
public:
    enum class Service
    {
        // A new mail in the user's mail application with the file attached.
        email,
        // The file in the desktop's default application for its type.
        imageViewer,
    };

    virtual ~SharePicker() = default;

    // The desktop's picker, for the life of the process.
    static SharePicker& shared();

    // The services this computer can reach now, in menu order; one whose tool or application is
    // missing is left out.
    virtual QList<Service> availableServices() const = 0;
    // Hands `filePath` to `service`; false when its tool could not be started.
    virtual bool share(Service service, const QString& filePath) = 0;
};
