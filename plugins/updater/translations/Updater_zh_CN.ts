<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Failed to open the update zip file.</source>
        <translation>无法打开更新压缩包。</translation>
    </message>
    <message>
        <source>Failed to decompress file to the path: </source>
        <translation>无法解压文件到路径：</translation>
    </message>
    <message>
        <source>Failed to decompress the update zip file.</source>
        <translation>无法解压更新压缩包。</translation>
    </message>
    <message>
        <source>Refused an unsafe path in the update zip file: </source>
        <translation>更新压缩包中含有不安全的路径，已拒绝：</translation>
    </message>
    <message>
        <source>Failed to replace the client folder: </source>
        <translation>无法替换客户端文件夹：</translation>
    </message>
    <message>
        <source>Refused a link in the update zip file: </source>
        <translation>更新压缩包中含有链接，已拒绝：</translation>
    </message>
    <message>
        <source>Refused the update zip file: it holds more than %1 entries.</source>
        <translation>已拒绝更新压缩包：条目超过 %1 个。</translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 unpacks to %2 bytes, more than %3.</source>
        <translation>已拒绝更新压缩包：%1 解压后为 %2 字节，超过 %3。</translation>
    </message>
    <message>
        <source>Refused the update zip file: its entries unpack to more than %1 bytes.</source>
        <translation>已拒绝更新压缩包：解压后总大小超过 %1 字节。</translation>
    </message>
    <message>
        <source>Refused the update zip file: it unpacks to more than %1 times its size.</source>
        <translation>已拒绝更新压缩包：解压后超过其大小的 %1 倍。</translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 does not hold the %2 bytes its header declares.</source>
        <translation>已拒绝更新压缩包：%1 的内容与文件头声明的 %2 字节不符。</translation>
    </message>
    <message>
        <source>Failed to open the correction package.</source>
        <translation>无法打开校正文件包。</translation>
    </message>
    <message>
        <source>Failed to decompress the correction package.</source>
        <translation>无法解压校正文件包。</translation>
    </message>
    <message>
        <source>Refused an unsafe path in the correction package: </source>
        <translation>校正文件包中含有不安全的路径，已拒绝：</translation>
    </message>
    <message>
        <source>Refused a link in the correction package: </source>
        <translation>校正文件包中含有链接，已拒绝：</translation>
    </message>
    <message>
        <source>Refused the correction package: it holds more than %1 entries.</source>
        <translation>已拒绝校正文件包：条目超过 %1 个。</translation>
    </message>
    <message>
        <source>Refused the correction package: %1 unpacks to %2 bytes, more than %3.</source>
        <translation>已拒绝校正文件包：%1 解压后为 %2 字节，超过 %3。</translation>
    </message>
    <message>
        <source>Refused the correction package: its entries unpack to more than %1 bytes.</source>
        <translation>已拒绝校正文件包：解压后总大小超过 %1 字节。</translation>
    </message>
    <message>
        <source>Refused the correction package: it unpacks to more than %1 times its size.</source>
        <translation>已拒绝校正文件包：解压后超过其大小的 %1 倍。</translation>
    </message>
    <message>
        <source>Refused the correction package: %1 does not hold the %2 bytes its header declares.</source>
        <translation>已拒绝校正文件包：%1 的内容与文件头声明的 %2 字节不符。</translation>
    </message>
    <message>
        <source>Failed to decompress file: </source>
        <translation>无法解压文件：</translation>
    </message>
    <message>
        <source>The update zip file holds version %1, not the offered %2. </source>
        <translation>更新压缩包中的版本为 %1，而不是提供的 %2。</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>network error -&gt; </source>
        <translation>网络错误 -&gt; </translation>
    </message>
    <message>
        <source>checking update...</source>
        <translation>正在检查更新...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>can not get the update response</source>
        <translation>无法获取更新响应</translation>
    </message>
    <message>
        <source>can not get the updating data (code: -1)</source>
        <translation>无法获取更新数据（代码：-1）</translation>
    </message>
    <message>
        <source>can not get the updating data (code: -2)</source>
        <translation>无法获取更新数据（代码：-2）</translation>
    </message>
    <message>
        <source>can not get the updating data (code: -3)</source>
        <translation>无法获取更新数据（代码：-3）</translation>
    </message>
    <message>
        <source>can not get the updating data (code: -4)</source>
        <translation>无法获取更新数据（代码：-4）</translation>
    </message>
    <message>
        <source>can not get the updating data (code: -5)</source>
        <translation>无法获取更新数据（代码：-5）</translation>
    </message>
    <message>
        <source>can not get the updating data (code: -6)</source>
        <translation>无法获取更新数据（代码：-6）</translation>
    </message>
    <message>
        <source>update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Brevant
current version: %1
new version: %2
release date: %3</source>
        <translation>Brevant
当前版本：%1
新版本：%2
发布日期：%3</translation>
    </message>
    <message>
        <source>downloading...</source>
        <translation>正在下载...</translation>
    </message>
    <message>
        <source>can not create temp file</source>
        <translation>无法创建临时文件</translation>
    </message>
    <message>
        <source>update success</source>
        <translation>更新成功</translation>
    </message>
    <message>
        <source>you can download the update zip manually: </source>
        <translation>您可以手动下载更新压缩包：</translation>
    </message>
    <message>
        <source>to destination: </source>
        <translation>并解压到：</translation>
    </message>
    <message>
        <source>updating...</source>
        <translation>正在更新...</translation>
    </message>
    <message>
        <source>update failed: %1</source>
        <translation>更新失败：%1</translation>
    </message>
    <message>
        <source>the update zip is larger than %1 bytes</source>
        <translation>更新压缩包大于 %1 字节</translation>
    </message>
    <message>
        <source>can not write the update zip: </source>
        <translation>无法写入更新压缩包：</translation>
    </message>
    <message>
        <source>the download did not finish within %1 seconds</source>
        <translation>下载未能在 %1 秒内完成</translation>
    </message>
    <message>
        <source>downloading... %1%</source>
        <translation>正在下载... %1%</translation>
    </message>
    <message>
        <source>downloading... %1 KB</source>
        <translation>正在下载... %1 KB</translation>
    </message>
</context>
<context>
    <name>UpdatingDialog</name>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
</context>
</TS>
