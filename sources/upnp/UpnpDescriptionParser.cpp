/*
 * Turns a UPnP device description in XML into a tree of device objects with their services.
 * parse() first reads the document in one pass into flat pending records, tracking element depth
 * so that a name counts only in its proper place, and build() then makes the final objects
 * recursively from the root device. URLs are resolved in that second step, once any URLBase is
 * known, and those leading to another host than the description's come out empty. Size, depth,
 * count and text limits bound the work, and breaking one fails the whole parse with an error text.
 */
#include "UpnpDescriptionParser.h"

#include "UpnpDeviceDescription.h"
#include "UpnpServiceDescription.h"

#include <QHostAddress>
#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

namespace {
// Holds the texts as written; URLs stay unresolved because URLBase may follow the services in the
// document.
struct PendingService {
    QString serviceType, serviceId, scpdUrl, controlUrl, eventSubUrl;
};

struct PendingDevice {
    UpnpDeviceDescription::Identity identity;
    std::vector<PendingService> services;
    // Indexes rather than pointers, because the pending list moves its elements when it grows.
    std::vector<int> children; // indexes into the pending list
};

// Builds children before their parent, whose constructor takes the finished lists. The depth guard
// bounds the recursion; trees from parse() stay below it, since each nested device uses two
// element levels of the same limit.
std::shared_ptr<UpnpDeviceDescription> build(const std::vector<PendingDevice> &pending, int index,
                                             const QUrl &base, const QUrl &descriptionUrl, int depth)
{
    const PendingDevice &device = pending.at(size_t(index));
    QList<std::shared_ptr<UpnpServiceDescription>> services;
    for (const PendingService &s : device.services) {
        // A service without a type is dropped, but one with a refused URL is kept with that URL
        // empty.
        if (s.serviceType.isEmpty())
            continue;
        services.append(std::make_shared<UpnpServiceDescription>(
            s.serviceType, s.serviceId, UpnpDescriptionParser::resolve(base, s.controlUrl, descriptionUrl),
            UpnpDescriptionParser::resolve(base, s.scpdUrl, descriptionUrl),
            UpnpDescriptionParser::resolve(base, s.eventSubUrl, descriptionUrl)));
    }
    QList<std::shared_ptr<UpnpDeviceDescription>> children;
    if (depth < UpnpDescriptionParser::MaxElementDepth)
        for (int child : device.children)
            children.append(build(pending, child, base, descriptionUrl, depth + 1));
    return std::make_shared<UpnpDeviceDescription>(device.identity, descriptionUrl, std::move(services),
                                                   std::move(children));
}

// Returns where the element's text belongs, or null for names that are not kept, whose text is
// then ignored. Names are case-sensitive, and a repeated element overwrites the earlier value.
QString *deviceField(UpnpDeviceDescription::Identity &identity, QStringView name)
{
    if (name == u"deviceType") return &identity.deviceType;
    if (name == u"friendlyName") return &identity.friendlyName;
    if (name == u"UDN") return &identity.udn;
    if (name == u"manufacturer") return &identity.manufacturer;
    if (name == u"modelName") return &identity.modelName;
    if (name == u"modelNumber") return &identity.modelNumber;
    if (name == u"serialNumber") return &identity.serialNumber;
    if (name == u"presentationURL") return &identity.presentationUrl;
    return nullptr;
}

QString *serviceField(PendingService &service, QStringView name)
{
    if (name == u"serviceType") return &service.serviceType;
    if (name == u"serviceId") return &service.serviceId;
    if (name == u"SCPDURL") return &service.scpdUrl;
    if (name == u"controlURL") return &service.controlUrl;
    if (name == u"eventSubURL") return &service.eventSubUrl;
    return nullptr;
}

std::shared_ptr<UpnpDeviceDescription> fail(QString *error, const QString &text)
{
    // The caller may pass no error string; the null result alone signals failure.
    if (error)
        *error = text;
    return nullptr;
}
} // namespace

// Ports are not compared, so a device may serve its description and its control URLs on different
// ports. Both URLs must be plain http.
bool UpnpDescriptionParser::sameHost(const QUrl &a, const QUrl &b)
{
    if (a.scheme() != QLatin1String("http") || b.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress ha(a.host()), hb(b.host());
    // Literal addresses compare by value, and an IPv4-mapped IPv6 address equals its IPv4 form.
    // Otherwise the host texts must match, case aside; no name is looked up, so a name never
    // equals an address.
    if (!ha.isNull() && !hb.isNull())
        return ha.isEqual(hb, QHostAddress::ConvertV4MappedToIPv4);
    return !a.host().isEmpty() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0;
}

// Follows the usual relative rules: against a base path of /desc/root.xml, "ctl" gives /desc/ctl
// and "/ctl" gives /ctl. An empty URL means missing, malformed or refused.
QUrl UpnpDescriptionParser::resolve(const QUrl &base, const QString &ref, const QUrl &descriptionUrl)
{
    const QString trimmed = ref.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    const QUrl relative(trimmed, QUrl::StrictMode);
    if (!relative.isValid())
        return QUrl();
    const QUrl resolved = base.resolved(relative);
    // Checked after resolving, because the reference may itself be absolute and replace the base's
    // host.
    if (!resolved.isValid() || !sameHost(resolved, descriptionUrl) || !resolved.userInfo().isEmpty())
        return QUrl();
    return resolved;
}

std::shared_ptr<UpnpDeviceDescription> UpnpDescriptionParser::parse(const QByteArray &document,
                                                                    const QUrl &descriptionUrl, QString *error)
{
    if (document.size() > MaxDocumentBytes)
        return fail(error, QStringLiteral("description larger than %1 bytes").arg(MaxDocumentBytes));

    QXmlStreamReader xml(document);
    // Makes name() return the local name, so a prefix does not matter; the namespace itself is not
    // compared.
    xml.setNamespaceProcessing(true);
    std::vector<PendingDevice> pending;
    // This stack and the next are pushed and popped together; their tops describe the innermost
    // open device.
    std::vector<int> deviceStack;   // pending indexes of the open device elements
    std::vector<qsizetype> deviceDepths; // their element depths
    QStringList path;               // open element names
    int rootDevice = -1;
    int serviceCount = 0;
    // Points into a device's service vector, so it is cleared or set anew whenever a device or
    // service is added.
    PendingService *openService = nullptr;
    // Points into a pending record. It stays valid because markup inside a field fails the parse,
    // so no record can be added while it is set.
    QString *textTarget = nullptr;
    QString text;
    QString urlBase;
    bool inUrlBase = false;

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Refusing the DTD leaves a document no way to define entities of its own.
            return fail(error, QStringLiteral("document type declarations are not accepted"));
        case QXmlStreamReader::EntityReference:
            return fail(error, QStringLiteral("entity references are not accepted"));
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            // Taken before the new name is appended, while the last entry is still the enclosing
            // element.
            const QString parent = path.isEmpty() ? QString() : path.last();
            path.append(name.toString());
            if (path.size() > MaxElementDepth)
                return fail(error, QStringLiteral("description nested too deeply"));
            if (path.size() == 1) {
                if (name != u"root")
                    return fail(error, QStringLiteral("not a device description"));
                break;
            }
            // Kept fields hold text only. Elements that are not kept, such as icon lists, may nest
            // freely and are passed over.
            if (textTarget || inUrlBase)
                return fail(error, QStringLiteral("unexpected markup inside %1").arg(parent));
            // The root device sits at depth 2, its deviceList at 3 and an embedded device at 4,
            // which is 2 + 2. The depth test rejects a deviceList found anywhere else, and
            // rootDevice < 0 lets only the first device under root count.
            if (name == u"device" && ((path.size() == 2 && parent == QLatin1String("root") && rootDevice < 0)
                                      || (parent == QLatin1String("deviceList") && !deviceStack.empty()
                                          && path.size() == deviceDepths.back() + 2))) {
                if (int(pending.size()) >= MaxDevices)
                    return fail(error, QStringLiteral("more than %1 devices").arg(MaxDevices));
                pending.emplace_back();
                const int index = int(pending.size()) - 1;
                if (deviceStack.empty())
                    rootDevice = index;
                else
                    pending[size_t(deviceStack.back())].children.push_back(index);
                deviceStack.push_back(index);
                deviceDepths.push_back(path.size());
                openService = nullptr;
            } else if (name == u"service" && parent == QLatin1String("serviceList") && !deviceStack.empty()
                       && path.size() == deviceDepths.back() + 2) {
                // Counts over all devices of the document, not per device.
                if (++serviceCount > MaxServices)
                    return fail(error, QStringLiteral("more than %1 services").arg(MaxServices));
                auto &services = pending[size_t(deviceStack.back())].services;
                services.emplace_back();
                // Taken after emplace_back, which may have moved the earlier services.
                openService = &services.back();
            } else if (openService && parent == QLatin1String("service") && path.size() == deviceDepths.back() + 3) {
                // For a root device at depth 2 the service is at 4 and its fields at 5.
                textTarget = serviceField(*openService, name);
                text.clear();
            } else if (!deviceStack.empty() && path.size() == deviceDepths.back() + 1) {
                // Once an embedded device closes, the top of the stack is its parent again, so
                // parent fields after the deviceList still land in the right record. List elements
                // come here too and get null.
                textTarget = deviceField(pending[size_t(deviceStack.back())].identity, name);
                text.clear();
            } else if (path.size() == 2 && name == u"URLBase") {
                inUrlBase = true;
                text.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (textTarget || inUrlBase) {
                // Appended because the reader may deliver one text in several pieces; testing the
                // length each time keeps the buffer bounded.
                text += xml.text();
                if (text.size() > MaxTextLength)
                    return fail(error, QStringLiteral("text of %1 too long").arg(path.last()));
            }
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = xml.name();
            // With nested markup refused, the first end tag after a field opens must be the
            // field's own.
            if (textTarget) {
                *textTarget = text.trimmed();
                textTarget = nullptr;
            } else if (inUrlBase) {
                urlBase = text.trimmed();
                inUrlBase = false;
            } else if (name == u"service" && openService) {
                openService = nullptr;
            } else if (name == u"device" && !deviceDepths.empty() && deviceDepths.back() == path.size()) {
                // The path still includes the closing element here, so its size equals the depth
                // stored at the start tag; a stray device element elsewhere does not match.
                deviceStack.pop_back();
                deviceDepths.pop_back();
                openService = nullptr;
            }
            if (!path.isEmpty())
                path.removeLast();
            break;
        }
        default:
            break;
        }
    }
    // The loop also ends on a syntax error, so a truncated document must be rejected here and not
    // built from what was read.
    if (xml.hasError())
        return fail(error, QStringLiteral("malformed description: %1").arg(xml.errorString()));
    if (rootDevice < 0)
        return fail(error, QStringLiteral("description has no root device"));
    const PendingDevice &root = pending.at(size_t(rootDevice));
    // Required of the root only; embedded devices may lack either.
    if (root.identity.deviceType.isEmpty() || root.identity.udn.isEmpty())
        return fail(error, QStringLiteral("root device without type or UDN"));

    QUrl base = descriptionUrl;
    if (!urlBase.isEmpty()) {
        const QUrl candidate(urlBase, QUrl::StrictMode);
        // A URLBase that is invalid or names another host is ignored, and the description's own
        // URL stays the base.
        if (candidate.isValid() && sameHost(candidate, descriptionUrl))
            base = candidate;
    }
    return build(pending, rootDevice, base, descriptionUrl, 0);
}
