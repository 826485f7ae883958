/*
 * Reads a SOAP answer in one streaming pass and sorts it into a success with arguments, a fault
 * with code and text, or an error. The stack of open element names decides what each element
 * means, and text is gathered between the start and end tag of a value. Limits on nesting, value
 * length and argument count end the parse early, as do document types and entity references. The
 * kind is set only after the whole document has been read without an XML error.
 */
#include "UpnpSoapResponse.h"

#include <QXmlStreamReader>

namespace {
// The envelope counts as level 1, so the 33rd nested element ends the parse.
constexpr int MaxDepth = 32;
const QString EnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
} // namespace

UpnpSoapResponse UpnpSoapResponse::parse(const QByteArray &body, const QString &actionName)
{
    UpnpSoapResponse result;
    const QString responseName = actionName + QStringLiteral("Response");
    QXmlStreamReader xml(body);
    xml.setNamespaceProcessing(true);

    // Element path from the envelope down: 0 Envelope, 1 Body, 2 the action
    // answer or the Fault, 3 its children, deeper for the fault's detail.
    QStringList path;
    bool sawEnvelope = false;
    bool sawResponse = false;
    bool sawFault = false;
    QString currentArgument;
    QString currentText;
    bool collectingText = false;
    QString faultString;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            // Refusing the declaration also rules out entities defined by the document, so no text
            // can expand beyond what was received.
            result.error_ = QStringLiteral("document type declarations are not accepted");
            return result;
        case QXmlStreamReader::EntityReference:
            result.error_ = QStringLiteral("entity references are not accepted");
            return result;
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            path.append(name);
            if (path.size() > MaxDepth) {
                result.error_ = QStringLiteral("answer nested too deeply");
                return result;
            }
            // The element is already on the path, so depth is one more than its index: the
            // envelope has depth 1 and index 0.
            const int depth = int(path.size());
            if (depth == 1) {
                if (name != QLatin1String("Envelope") || xml.namespaceUri() != EnvelopeNamespace) {
                    result.error_ = QStringLiteral("not a SOAP envelope");
                    return result;
                }
                sawEnvelope = true;
            } else if (depth == 2) {
                // The element stays on the path, which is how its children fail the "Body" tests
                // further down. The continue applies to the while loop and moves on to the next
                // token.
                if (name != QLatin1String("Body"))
                    continue; // a Header element: ignored
            } else if (depth == 3 && path.at(1) == QLatin1String("Body")) {
                // Any other element at this level is passed over; if no answer or fault follows,
                // the parse ends with the "no ... element" error.
                if (name == responseName)
                    sawResponse = true;
                else if (name == QLatin1String("Fault"))
                    sawFault = true;
            } else if (depth == 4 && path.at(1) == QLatin1String("Body") && sawResponse && !sawFault
                       && path.at(2) == responseName) {
                currentArgument = name;
                currentText.clear();
                collectingText = true;
            } else if (sawFault && path.at(1) == QLatin1String("Body") && path.at(2) == QLatin1String("Fault")
                       && (name == QLatin1String("errorCode") || name == QLatin1String("errorDescription")
                           || (depth == 4 && name == QLatin1String("faultstring")))) {
                // The UPnP code and description sit deeper, inside the fault's detail, so they are
                // accepted at any depth below Fault. The faultstring counts only as a direct
                // child.
                currentArgument = name;
                currentText.clear();
                collectingText = true;
            } else if (collectingText) {
                // An argument holding markup is not a simple value.
                result.error_ = QStringLiteral("argument %1 is not a simple value").arg(currentArgument);
                return result;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (collectingText) {
                // The reader may deliver one value in several pieces, so they are appended and the
                // length is checked after each.
                currentText += xml.text();
                if (currentText.size() > MaxValueLength) {
                    result.error_ = QStringLiteral("argument %1 too long").arg(currentArgument);
                    return result;
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            // A child element inside a response argument has already ended the parse, so the first
            // end tag with this name belongs to the argument itself.
            if (collectingText && xml.name() == currentArgument) {
                collectingText = false;
                if (sawFault) {
                    if (currentArgument == QLatin1String("errorCode")) {
                        bool ok = false;
                        const int code = currentText.trimmed().toInt(&ok);
                        // A code that is not a number is reported as 0.
                        result.upnpErrorCode_ = ok ? code : 0;
                    } else if (currentArgument == QLatin1String("errorDescription")) {
                        result.faultText_ = currentText.trimmed();
                    } else {
                        faultString = currentText.trimmed();
                    }
                } else {
                    if (result.arguments_.size() >= MaxArguments) {
                        result.error_ = QStringLiteral("too many arguments");
                        return result;
                    }
                    // Stored untrimmed, unlike the fault texts; surrounding white space reaches
                    // the caller.
                    result.arguments_.insert(currentArgument, currentText);
                }
            }
            if (!path.isEmpty())
                path.removeLast();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        // A body cut off after two complete arguments must not pass for a partial answer, so both
        // are dropped.
        result.arguments_.clear();
        result.error_ = QStringLiteral("malformed XML: %1").arg(xml.errorString());
        return result;
    }
    if (!sawEnvelope) {
        result.error_ = QStringLiteral("empty answer");
        return result;
    }
    if (sawFault) {
        // A fault wins over a response element in the same body. The UPnP description is preferred
        // as its text, with the general faultstring used only when that is empty.
        result.arguments_.clear();
        result.kind_ = Kind::Fault;
        if (result.faultText_.isEmpty())
            result.faultText_ = faultString;
        return result;
    }
    if (!sawResponse) {
        result.error_ = QStringLiteral("no %1 element").arg(responseName);
        return result;
    }
    // An answer element without arguments is a success as well; checking for the expected names is
    // left to the caller.
    result.kind_ = Kind::Success;
    return result;
}
