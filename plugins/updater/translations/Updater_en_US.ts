<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Failed to open the update zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decompress file to the path: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decompress the update zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused an unsafe path in the update zip file: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to replace the client folder: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused a link in the update zip file: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the update zip file: it holds more than %1 entries.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 unpacks to %2 bytes, more than %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the update zip file: its entries unpack to more than %1 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the update zip file: it unpacks to more than %1 times its size.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 does not hold the %2 bytes its header declares.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open the correction package.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decompress the correction package.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused an unsafe path in the correction package: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused a link in the correction package: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the correction package: it holds more than %1 entries.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the correction package: %1 unpacks to %2 bytes, more than %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the correction package: its entries unpack to more than %1 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the correction package: it unpacks to more than %1 times its size.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused the correction package: %1 does not hold the %2 bytes its header declares.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decompress file: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update zip file holds version %1, not the offered %2. </source>
        <translation>The update zip file holds version %1, not the offered %2. </translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>network error -&gt; </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>checking update...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the update response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the updating data (code: -1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the updating data (code: -2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the updating data (code: -3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the updating data (code: -4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the updating data (code: -5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not get the updating data (code: -6)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brevant
current version: %1
new version: %2
release date: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>downloading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can not create temp file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>you can download the update zip manually: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to destination: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>updating...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the update zip is larger than %1 bytes</source>
        <translation>the update zip is larger than %1 bytes</translation>
    </message>
    <message>
        <source>can not write the update zip: </source>
        <translation>can not write the update zip: </translation>
    </message>
    <message>
        <source>the download did not finish within %1 seconds</source>
        <translation>the download did not finish within %1 seconds</translation>
    </message>
    <message>
        <source>downloading... %1%</source>
        <translation>downloading... %1%</translation>
    </message>
    <message>
        <source>downloading... %1 KB</source>
        <translation>downloading... %1 KB</translation>
    </message>
</context>
<context>
    <name>UpdatingDialog</name>
    <message>
        <source>ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
