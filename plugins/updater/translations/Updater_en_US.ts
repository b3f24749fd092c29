<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <location filename="../UpdateArchive.cpp" line="83"/>
        <source>Failed to open the update zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../UpdateArchive.cpp" line="88"/>
        <location filename="../UpdateArchive.cpp" line="134"/>
        <location filename="../UpdateArchive.cpp" line="152"/>
        <location filename="../UpdateArchive.cpp" line="189"/>
        <source>Failed to decompress file to the path: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../UpdateArchive.cpp" line="96"/>
        <source>Failed to decompress the update zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../UpdateArchive.cpp" line="119"/>
        <source>Refused an unsafe path in the update zip file: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../UpdateArchive.cpp" line="142"/>
        <location filename="../UpdateArchive.cpp" line="167"/>
        <source>Failed to decompress file: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../UpdateArchive.cpp" line="201"/>
        <location filename="../UpdateArchive.cpp" line="207"/>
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
</context>
<context>
    <name>Updater</name>
    <message>
        <location filename="../Updater.cpp" line="76"/>
        <location filename="../Updater.cpp" line="96"/>
        <location filename="../Updater.cpp" line="158"/>
        <location filename="../Updater.cpp" line="170"/>
        <source>network error -&gt; </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="79"/>
        <source>checking update...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="80"/>
        <location filename="../Updater.cpp" line="144"/>
        <source>cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="91"/>
        <source>can not get the update response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="101"/>
        <source>can not get the updating data (code: -1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="106"/>
        <source>can not get the updating data (code: -2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="110"/>
        <source>can not get the updating data (code: -3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="118"/>
        <source>can not get the updating data (code: -4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="123"/>
        <source>can not get the updating data (code: -5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="133"/>
        <source>can not get the updating data (code: -6)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="140"/>
        <location filename="../Updater.cpp" line="143"/>
        <source>update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="141"/>
        <source>Brevant
current version: %1
new version: %2
release date: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="161"/>
        <source>downloading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="175"/>
        <source>can not create temp file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="185"/>
        <location filename="../Updater.cpp" line="198"/>
        <source>update success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="187"/>
        <source>you can download the update zip manually: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="187"/>
        <source>to destination: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="197"/>
        <source>updating...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../Updater.cpp" line="198"/>
        <source>update failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdatingDialog</name>
    <message>
        <location filename="../UpdatingDialog.cpp" line="52"/>
        <source>ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
