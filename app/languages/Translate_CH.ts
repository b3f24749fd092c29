<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutSoftware</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Built on </source>
        <translation>构建于 </translation>
    </message>
    <message>
        <source>Copyright (C) Sorel. All rights reserved.</source>
        <translation>Copyright (C) Sorel. 保留所有权利。</translation>
    </message>
    <message>
        <source>Copyright (C) Quillon. All rights reserved.</source>
        <translation>Copyright (C) Quillon. 保留所有权利。</translation>
    </message>
    <message>
        <source>Device not detected</source>
        <translation>未检测到设备</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>AdultTooth</name>
    <message>
        <source>右
侧</source>
        <translation>右
侧</translation>
    </message>
    <message>
        <source>左
侧</source>
        <translation>左
侧</translation>
    </message>
    <message>
        <source>Adult</source>
        <translation>恒牙</translation>
    </message>
    <message>
        <source>Child</source>
        <translation>乳牙</translation>
    </message>
</context>
<context>
    <name>AiHandOver</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failed to get the image!</source>
        <translation>获取图像失败！</translation>
    </message>
    <message>
        <source>The image is empty!</source>
        <translation>图像为空！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to save the image.</source>
        <translation>保存图像失败。</translation>
    </message>
    <message>
        <source>WARN</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error, please do not reopen Brevant</source>
        <translation>错误，请勿重复打开 Brevant</translation>
    </message>
</context>
<context>
    <name>Attribute</name>
    <message>
        <source>Text Box Proterty</source>
        <translation>文本框属性</translation>
    </message>
    <message>
        <source>Text Size</source>
        <translation>字号</translation>
    </message>
    <message>
        <source>Text Color</source>
        <translation>文字颜色</translation>
    </message>
    <message>
        <source>Text Alignment</source>
        <translation>对齐方式</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左对齐</translation>
    </message>
    <message>
        <source>Middle</source>
        <translation>居中</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右对齐</translation>
    </message>
    <message>
        <source>Box Line Type</source>
        <translation>边框线型</translation>
    </message>
    <message>
        <source>No Line</source>
        <translation>无边框</translation>
    </message>
    <message>
        <source>Box Line</source>
        <translation>边框颜色</translation>
    </message>
    <message>
        <source>Box Background</source>
        <translation>边框背景</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>AttributeImage</name>
    <message>
        <source>Text Box Property</source>
        <translation>图像框属性</translation>
    </message>
    <message>
        <source>Box Line Type</source>
        <translation>边框线型</translation>
    </message>
    <message>
        <source>No Line</source>
        <translation>无边框</translation>
    </message>
    <message>
        <source>Box Line</source>
        <translation>边框颜色</translation>
    </message>
    <message>
        <source>Box Background</source>
        <translation>边框背景</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>BatchProgress</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消...</translation>
    </message>
</context>
<context>
    <name>CalibrationHelp</name>
    <message>
        <source>Calibration Help</source>
        <translation>校正帮助</translation>
    </message>
</context>
<context>
    <name>ChildTooth</name>
    <message>
        <source>右
侧</source>
        <translation>右
侧</translation>
    </message>
    <message>
        <source>左
侧</source>
        <translation>左
侧</translation>
    </message>
    <message>
        <source>Adult</source>
        <translation>恒牙</translation>
    </message>
    <message>
        <source>Child</source>
        <translation>乳牙</translation>
    </message>
</context>
<context>
    <name>ClinicManagement</name>
    <message>
        <source>Clinic Information</source>
        <translation>诊所信息</translation>
    </message>
    <message>
        <source>Clinic Name</source>
        <translation>诊所名称</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>Fax</source>
        <translation>传真</translation>
    </message>
    <message>
        <source>Contact Detail</source>
        <translation>联系电话</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>国家</translation>
    </message>
    <message>
        <source>City</source>
        <translation>城市</translation>
    </message>
    <message>
        <source>State</source>
        <translation>省/州</translation>
    </message>
    <message>
        <source>Postcode</source>
        <translation>邮编</translation>
    </message>
    <message>
        <source>Clinic Logo</source>
        <translation>诊所标志</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文字</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>failed to update clinic</source>
        <translation>更新诊所信息失败</translation>
    </message>
    <message>
        <source>Choose a picture</source>
        <translation>选择图片</translation>
    </message>
    <message>
        <source>Images(*.png *.jpg *.jpeg *.bmp)</source>
        <translation>图片(*.png *.jpg *.jpeg *.bmp)</translation>
    </message>
</context>
<context>
    <name>Configur_IP</name>
    <message>
        <source>Modify IP&amp;Port</source>
        <translation>修改IP和端口</translation>
    </message>
    <message>
        <source>Input ip Address,for example 127.0.0.1</source>
        <translation>输入IP地址，例如 127.0.0.1</translation>
    </message>
    <message>
        <source>Input number,for example 8003</source>
        <translation>输入数字，例如 8003</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Search Server</source>
        <translation>搜索服务器</translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation>测试连接</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please enter a complete IP address</source>
        <translation>请输入完整的IP地址</translation>
    </message>
    <message>
        <source>Please enter a port from 1 to 65535</source>
        <translation>请输入1到65535之间的端口</translation>
    </message>
    <message>
        <source>OK,Successful connection</source>
        <translation>成功，连接正常</translation>
    </message>
    <message>
        <source>Connection failed, check the IP address and port</source>
        <translation>连接失败，请检查IP地址和端口</translation>
    </message>
    <message>
        <source>The IP address or the port is not complete and cannot be saved. Close without saving?</source>
        <translation>IP地址或端口不完整，无法保存。不保存并关闭吗？</translation>
    </message>
    <message>
        <source>Save changes or not?</source>
        <translation>是否保存修改？</translation>
    </message>
</context>
<context>
    <name>ConnectionTip</name>
    <message>
        <source>Failed to connect to the server.
Please check the server!</source>
        <translation>连接服务器失败。
请检查服务器！</translation>
    </message>
</context>
<context>
    <name>Correction</name>
    <message>
        <source>Form</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>Manual correction</source>
        <translation>手动校正</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>曝光</translation>
    </message>
    <message>
        <source>Image Display</source>
        <translation>图像显示</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>待机</translation>
    </message>
    <message>
        <source>Remaining Exposures</source>
        <translation>剩余曝光次数</translation>
    </message>
    <message>
        <source>Correction file generated successfully</source>
        <translation>校正文件生成成功</translation>
    </message>
    <message>
        <source>Failed to generate calibration file, please try again</source>
        <translation>生成校正文件失败，请重试</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>Detector disconnected</source>
        <translation>探测器已断开</translation>
    </message>
    <message>
        <source>waiting for exposure</source>
        <translation>等待曝光</translation>
    </message>
    <message>
        <source>receiving image data</source>
        <translation>正在接收图像数据</translation>
    </message>
    <message>
        <source>Finished receiving image data</source>
        <translation>图像数据接收完成</translation>
    </message>
    <message>
        <source>Unknown error occurred requesting exposure</source>
        <translation>请求曝光时发生未知错误</translation>
    </message>
    <message>
        <source>An error occurred while receiving image data</source>
        <translation>接收图像数据时出错</translation>
    </message>
    <message>
        <source>image is empty</source>
        <translation>图像为空</translation>
    </message>
</context>
<context>
    <name>CustomizeQMessageBox</name>
    <message>
        <source>Please check IO sensor connection</source>
        <translation>请检查IO传感器连接</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>DeviceState</name>
    <message>
        <source>WARNING</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Please check IO sensor connection</source>
        <translation>请检查IO传感器连接</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>DiagnoseAnnotation</name>
    <message>
        <source>Choose Color</source>
        <translation>选择颜色</translation>
    </message>
</context>
<context>
    <name>DiagnoseInfo</name>
    <message>
        <source>The patient no longer exists on the data server; the change is not saved</source>
        <translation>该患者在数据服务器上已不存在，本次更改未保存</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Server disconnected, deletion failed</source>
        <translation>服务器已断开，删除失败</translation>
    </message>
    <message>
        <source>This picture cannot be processed.</source>
        <translation>此图像无法处理。</translation>
    </message>
    <message>
        <source>The data server did not answer; the state may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；状态可能已经保存。再次保存不会再生成一个</translation>
    </message>
    <message>
        <source>The data server did not answer; the state was not saved</source>
        <translation>数据服务器没有应答；状态没有保存</translation>
    </message>
    <message>
        <source>The data server refused the request</source>
        <translation>数据服务器拒绝了该请求</translation>
    </message>
    <message>
        <source>This image was deleted on another workstation; the change is not saved</source>
        <translation>此图像已在另一台工作站上删除，本次更改未保存</translation>
    </message>
    <message>
        <source>This image was changed on another workstation. Save your change over it?</source>
        <translation>此图像已在另一台工作站上更改。是否用本次更改覆盖它？</translation>
    </message>
</context>
<context>
    <name>DiagnoseInterface</name>
    <message>
        <source>ImageInformation</source>
        <translation>图像信息</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Server disconnected, deletion failed</source>
        <translation>服务器已断开，删除失败</translation>
    </message>
    <message>
        <source>Delete image</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the image ?</source>
        <translation>确定要删除该图像吗？</translation>
    </message>
    <message>
        <source>The original picture could not be loaded</source>
        <translation>无法加载原始图像</translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfacePreChoice</name>
    <message>
        <source>noAnal</source>
        <translation>未分析</translation>
    </message>
    <message>
        <source>excell</source>
        <translation>优秀</translation>
    </message>
    <message>
        <source>accept</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>unaccept</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Start：</source>
        <translation>开始：</translation>
    </message>
    <message>
        <source>End：</source>
        <translation>结束：</translation>
    </message>
    <message>
        <source>TWAIN</source>
        <translation>TWAIN</translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation>Kovo</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>File Import</source>
        <translation>文件导入</translation>
    </message>
    <message>
        <source>Ostra</source>
        <translation>Ostra</translation>
    </message>
    <message>
        <source>tevo DS</source>
        <translation>tevo DS</translation>
    </message>
    <message>
        <source>tevo PS</source>
        <translation>tevo PS</translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfacePreview</name>
    <message>
        <source>All images</source>
        <translation>全部图像</translation>
    </message>
    <message>
        <source>Date Range </source>
        <translation>日期范围</translation>
    </message>
    <message>
        <source>Shot Types</source>
        <translation>拍摄类型</translation>
    </message>
    <message>
        <source>Toothless Distribution</source>
        <translation>无牙位图像</translation>
    </message>
    <message>
        <source>Tooth Form</source>
        <translation>按牙位</translation>
    </message>
    <message>
        <source>Image Analysis</source>
        <translation>图像分析</translation>
    </message>
    <message>
        <source>Multiple Choice</source>
        <translation>多选</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Export Images</source>
        <translation>导出图像</translation>
    </message>
    <message>
        <source>Add Images</source>
        <translation>添加图像</translation>
    </message>
    <message>
        <source>Delete Images</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Adding images...</source>
        <translation>正在添加图像...</translation>
    </message>
    <message>
        <source>Are you sure to delete ?</source>
        <translation>确定要删除吗？</translation>
    </message>
    <message>
        <source>Deleting images...</source>
        <translation>正在删除图像...</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Delete Succeed ! </source>
        <translation>删除成功！</translation>
    </message>
    <message>
        <source>Failed to delete</source>
        <translation>未能删除</translation>
    </message>
    <message>
        <source>images</source>
        <translation>张图像</translation>
    </message>
    <message>
        <source>Exporting images...</source>
        <translation>正在导出图像...</translation>
    </message>
    <message>
        <source>Export successfully</source>
        <translation>导出成功</translation>
    </message>
    <message>
        <source>Failed to export</source>
        <translation>未能导出</translation>
    </message>
    <message>
        <source>Failed to load</source>
        <translation>未能加载</translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfaceProcessing</name>
    <message>
        <source>Display</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Rotate/Flip</source>
        <translation>旋转/翻转</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Image Correction</source>
        <translation>图像调节</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>滤镜</translation>
    </message>
    <message>
        <source>Histogram</source>
        <translation>直方图</translation>
    </message>
    <message>
        <source>Measuring</source>
        <translation>测量</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>单位</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>标定</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Sharpening</source>
        <translation>锐化</translation>
    </message>
    <message>
        <source>Intelligent</source>
        <translation>智能</translation>
    </message>
    <message>
        <source>Annotation</source>
        <translation>标注</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>对比度</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽马</translation>
    </message>
    <message>
        <source>Embossment</source>
        <translation>浮雕</translation>
    </message>
    <message>
        <source>Contour enhancement</source>
        <translation>轮廓增强</translation>
    </message>
    <message>
        <source>Forward rotation 90 deg</source>
        <translation>向左旋转90°</translation>
    </message>
    <message>
        <source>Reverse rotation 90 deg</source>
        <translation>向右旋转90°</translation>
    </message>
    <message>
        <source>Left and right reverse</source>
        <translation>左右翻转</translation>
    </message>
    <message>
        <source>Up and down reverse</source>
        <translation>上下翻转</translation>
    </message>
    <message>
        <source>Maximization</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Pseudo-color</source>
        <translation>伪彩</translation>
    </message>
    <message>
        <source>Reversal</source>
        <translation>反相</translation>
    </message>
    <message>
        <source>Intra-oral High Definition</source>
        <translation>口内高清</translation>
    </message>
    <message>
        <source>Intra-oral Fine</source>
        <translation>口内精细</translation>
    </message>
    <message>
        <source>Intra-oral Caries</source>
        <translation>口内龋齿</translation>
    </message>
    <message>
        <source>Autocontrast</source>
        <translation>自动对比度</translation>
    </message>
    <message>
        <source>Autosherpen</source>
        <translation>自动锐化</translation>
    </message>
    <message>
        <source>Magnifying lens</source>
        <translation>放大镜</translation>
    </message>
    <message>
        <source>Flash lamp</source>
        <translation>手电筒</translation>
    </message>
    <message>
        <source>Zooming to 100%</source>
        <translation>缩放至100%</translation>
    </message>
    <message>
        <source>Adapt to window</source>
        <translation>适应窗口</translation>
    </message>
    <message>
        <source>Straight line measurement</source>
        <translation>直线测量</translation>
    </message>
    <message>
        <source>Angle measurement</source>
        <translation>角度测量</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>标尺</translation>
    </message>
    <message>
        <source>Delete measurement</source>
        <translation>删除测量</translation>
    </message>
    <message>
        <source>Calibration length</source>
        <translation>标定长度</translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfaceView</name>
    <message>
        <source>Clearing images...</source>
        <translation>正在清空图像...</translation>
    </message>
</context>
<context>
    <name>DiagnosePreview</name>
    <message>
        <source>The picture could not be loaded</source>
        <translation>无法加载图像</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation>您没有删除权限，请联系管理员添加权限</translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Are you sure to delete ?</source>
        <translation>确定要删除吗？</translation>
    </message>
</context>
<context>
    <name>DiagnoseTool</name>
    <message>
        <source>Ai Diagnose</source>
        <translation>智能诊断</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>后退</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation>导出图像</translation>
    </message>
    <message>
        <source>Image Information</source>
        <translation>图像信息</translation>
    </message>
    <message>
        <source>Clear Image</source>
        <translation>清空图像</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Upload to PACS</source>
        <translation>上传到PACS</translation>
    </message>
    <message>
        <source>Add State</source>
        <translation>添加状态</translation>
    </message>
    <message>
        <source>Delete State</source>
        <translation>删除状态</translation>
    </message>
    <message>
        <source>End Status</source>
        <translation>最终状态</translation>
    </message>
    <message>
        <source>Original Status</source>
        <translation>原始状态</translation>
    </message>
    <message>
        <source>Initial Status</source>
        <translation>初始状态</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation>您没有删除权限，请联系管理员添加权限</translation>
    </message>
    <message>
        <source>Clears Images</source>
        <translation>清空图像</translation>
    </message>
    <message>
        <source>Are you sure to Clears ?</source>
        <translation>确定要清空吗？</translation>
    </message>
</context>
<context>
    <name>DiagnoseTransfers</name>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation>该患者在数据服务器上已不存在</translation>
    </message>
    <message>
        <source>This image was deleted on another workstation</source>
        <translation>此图像已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Save Succeed</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>Save Fail</source>
        <translation>保存失败</translation>
    </message>
</context>
<context>
    <name>DiagnoseView</name>
    <message>
        <source>The server did not store the measurement.</source>
        <translation>服务器未能保存该测量。</translation>
    </message>
    <message>
        <source>The server did not store the calibration.</source>
        <translation>服务器未能保存该校准。</translation>
    </message>
    <message>
        <source>The data server did not answer; the calibration may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；校准可能已经保存。再次保存不会再生成一个</translation>
    </message>
    <message>
        <source>The server did not delete the measurement.</source>
        <translation>服务器未能删除该测量。</translation>
    </message>
    <message>
        <source>The server did not update the measurement.</source>
        <translation>服务器未能更新该测量。</translation>
    </message>
    <message>
        <source>This measurement was deleted on another workstation</source>
        <translation>此测量已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The data server did not answer; the measurement may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；测量可能已经保存。再次保存不会再生成一个</translation>
    </message>
</context>
<context>
    <name>DiagnoseViewTool</name>
    <message>
        <source>Patient no longer on the server</source>
        <translation>患者已不在服务器上</translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Restore Down</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Maximise</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Deleted on another workstation</source>
        <translation>已在另一台工作站上删除</translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation>该患者在数据服务器上已不存在</translation>
    </message>
    <message>
        <source>What an earlier request of this save stored was deleted on another workstation; saving again makes a new one</source>
        <translation>此前的保存请求所存的记录已在另一台工作站上删除；再次保存将新建一条</translation>
    </message>
    <message>
        <source>Failed to connect to the server</source>
        <translation>连接服务器失败</translation>
    </message>
    <message>
        <source>Server error</source>
        <translation>服务器错误</translation>
    </message>
    <message>
        <source>Response timeout</source>
        <translation>响应超时</translation>
    </message>
    <message>
        <source>Input error, please check the input</source>
        <translation>输入错误，请检查输入</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>Export</name>
    <message>
        <source>Form</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>Images Export</source>
        <translation>导出图像</translation>
    </message>
    <message>
        <source>Export Path</source>
        <translation>导出路径</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>choose export path Directory</source>
        <translation>选择导出目录</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please enter the export path</source>
        <translation>请输入导出路径</translation>
    </message>
    <message>
        <source>Please enter the file name</source>
        <translation>请输入文件名</translation>
    </message>
</context>
<context>
    <name>FMShowImage</name>
    <message>
        <source>D</source>
        <translation>删</translation>
    </message>
    <message>
        <source>G</source>
        <translation>选</translation>
    </message>
</context>
<context>
    <name>FailConnection</name>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>FileImport</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Shooting time:</source>
        <translation>拍摄时间：</translation>
    </message>
</context>
<context>
    <name>FullMouthImages</name>
    <message>
        <source>Load images</source>
        <translation>加载图像</translation>
    </message>
    <message>
        <source>Downloading images</source>
        <translation>正在下载图像</translation>
    </message>
</context>
<context>
    <name>FullMouthLayout</name>
    <message>
        <source>Bite-Wing 1</source>
        <translation>咬翼片1</translation>
    </message>
    <message>
        <source>Bite-Wing 2</source>
        <translation>咬翼片2</translation>
    </message>
    <message>
        <source>Bite-Wing 3</source>
        <translation>咬翼片3</translation>
    </message>
    <message>
        <source>Bite-Wing 4</source>
        <translation>咬翼片4</translation>
    </message>
</context>
<context>
    <name>FullMouthType</name>
    <message>
        <source>Its images stay here; saving stores them as a new full mouth series.</source>
        <translation>其图像保留在此；保存时将存为新的全口系列。</translation>
    </message>
    <message>
        <source>The full mouth series was deleted on another workstation</source>
        <translation>该全口系列已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>Choose full mouth mode</source>
        <translation>选择全口模式</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Choose full port mode</source>
        <translation>选择全口模式</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Initialization failed, please check the server</source>
        <translation>初始化失败，请检查服务器</translation>
    </message>
    <message>
        <source>failed to save the full mouth series</source>
        <translation>全口系列保存失败</translation>
    </message>
    <message>
        <source>Keep the full mouth series open?</source>
        <translation>是否保持全口系列打开？</translation>
    </message>
    <message>
        <source>The full mouth picture is empty</source>
        <translation>全口图像为空</translation>
    </message>
    <message>
        <source>Finish the full mouth series? It is saved now, and new images no longer go into it.</source>
        <translation>结束全口系列吗？系列将立即保存，之后新采集的图像不再放入其中。</translation>
    </message>
    <message>
        <source>The data server did not answer; the full mouth series may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；全口系列可能已经保存。再次保存不会再生成一个</translation>
    </message>
    <message>
        <source>The data server refused the request</source>
        <translation>数据服务器拒绝了该请求</translation>
    </message>
    <message>
        <source>This image was deleted</source>
        <translation>该图像已被删除</translation>
    </message>
    <message>
        <source>This image was deleted on another workstation</source>
        <translation>该图像已在另一台工作站上被删除</translation>
    </message>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation>该患者在数据服务器上已不存在</translation>
    </message>
    <message>
        <source>An image of the series was deleted</source>
        <translation>系列中的一幅图像已被删除</translation>
    </message>
    <message>
        <source>An image of the series was deleted; its slot says so and is empty now. The series is not saved yet</source>
        <translation>系列中的一幅图像已被删除；其位置已注明并已清空。系列尚未保存</translation>
    </message>
    <message>
        <source>Saving the full mouth series, please wait</source>
        <translation>正在保存全口系列，请稍候</translation>
    </message>
    <message>
        <source>Do you want to save the changes?</source>
        <translation>是否保存修改？</translation>
    </message>
</context>
<context>
    <name>HVKQLabel</name>
    <message>
        <source>Drag in the picture from the left</source>
        <translation>从左侧拖入图像</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Invert</source>
        <translation>反相</translation>
    </message>
</context>
<context>
    <name>HVKTextEdit</name>
    <message>
        <source>Property</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>ImageExport</name>
    <message>
        <source>The DICOM file could not be made</source>
        <translation>无法生成 DICOM 文件</translation>
    </message>
    <message>
        <source>The picture could not be encoded</source>
        <translation>无法编码图像</translation>
    </message>
    <message>
        <source>No file name was given</source>
        <translation>未指定文件名</translation>
    </message>
    <message>
        <source>There is no picture to export</source>
        <translation>没有可导出的图像</translation>
    </message>
    <message>
        <source>%1 is a folder</source>
        <translation>%1 是一个文件夹</translation>
    </message>
    <message>
        <source>A file of that name exists already</source>
        <translation>同名文件已存在</translation>
    </message>
    <message>
        <source>The original picture could not be loaded</source>
        <translation>无法加载原始图像</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>另有 %1 个</translation>
    </message>
</context>
<context>
    <name>ImageInformation</name>
    <message>
        <source>General description</source>
        <translation>概述</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>患者</translation>
    </message>
    <message>
        <source>Shot</source>
        <translation>拍摄</translation>
    </message>
    <message>
        <source>Attributes</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Image Information</source>
        <translation>图像信息</translation>
    </message>
    <message>
        <source>Move the image to other patients</source>
        <translation>将图像移至其他患者</translation>
    </message>
    <message>
        <source>Patient:</source>
        <translation>患者：</translation>
    </message>
    <message>
        <source>Choose Patient</source>
        <translation>选择患者</translation>
    </message>
    <message>
        <source>Tooth Shape </source>
        <translation>齿形 </translation>
    </message>
    <message>
        <source>X-ray Parameters</source>
        <translation>X射线参数</translation>
    </message>
    <message>
        <source>Voltage：</source>
        <translation>电压：</translation>
    </message>
    <message>
        <source>Electric：</source>
        <translation>电流：</translation>
    </message>
    <message>
        <source>Exposure Time：</source>
        <translation>曝光时间：</translation>
    </message>
    <message>
        <source>Dose Area：</source>
        <translation>剂量面积乘积：</translation>
    </message>
    <message>
        <source>Image Analysis</source>
        <translation>图像分析</translation>
    </message>
    <message>
        <source>Findings</source>
        <translation>检查所见</translation>
    </message>
    <message>
        <source>Instructions：</source>
        <translation>说明：</translation>
    </message>
    <message>
        <source>Comment：</source>
        <translation>备注：</translation>
    </message>
    <message>
        <source>Image Details</source>
        <translation>图像详情</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Patient does not exist,Or the server connection fails</source>
        <translation>患者不存在，或服务器连接失败</translation>
    </message>
    <message>
        <source>Image does not exist,Or the server connection fails</source>
        <translation>图像不存在，或服务器连接失败</translation>
    </message>
    <message>
        <source>Color type: </source>
        <translation>颜色类型：</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Image size: </source>
        <translation>图像尺寸：</translation>
    </message>
    <message>
        <source>gray scale</source>
        <translation>灰度</translation>
    </message>
    <message>
        <source>color</source>
        <translation>彩色</translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation>Kovo</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>TWAIN</source>
        <translation>TWAIN</translation>
    </message>
    <message>
        <source>File Import</source>
        <translation>文件导入</translation>
    </message>
    <message>
        <source>Image type: </source>
        <translation>图像类型：</translation>
    </message>
    <message>
        <source>Intraoral</source>
        <translation>口内</translation>
    </message>
    <message>
        <source>Name: </source>
        <translation>姓名：</translation>
    </message>
    <message>
        <source>Card number: </source>
        <translation>病历号：</translation>
    </message>
    <message>
        <source>Birthday: </source>
        <translation>出生日期：</translation>
    </message>
    <message>
        <source>Sex: </source>
        <translation>性别：</translation>
    </message>
    <message>
        <source>M</source>
        <translation>男</translation>
    </message>
    <message>
        <source>F</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Shooting time: </source>
        <translation>拍摄时间：</translation>
    </message>
    <message>
        <source>Image source: </source>
        <translation>图像来源：</translation>
    </message>
    <message>
        <source>Modify failed, maybe server connection failed</source>
        <translation>修改失败，可能是服务器连接失败</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Do you want to save the changes?</source>
        <translation>是否保存修改？</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>加载中</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>IpMacHelper</name>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The data server (%1) was found at %2. Connect to it?</source>
        <translation>在 %2 找到数据服务器（%1）。是否连接？</translation>
    </message>
</context>
<context>
    <name>KeepSecretPrivacyAgreement</name>
    <message>
        <source>Agree to the Privacy Policy?</source>
        <translation>是否同意隐私政策？</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>同意</translation>
    </message>
    <message>
        <source>Disagree</source>
        <translation>不同意</translation>
    </message>
    <message>
        <source>Read permission</source>
        <translation>阅读隐私政策</translation>
    </message>
    <message>
        <source>Question 1*</source>
        <translation>问题1*</translation>
    </message>
    <message>
        <source>Answer*</source>
        <translation>答案*</translation>
    </message>
    <message>
        <source>Question 2*</source>
        <translation>问题2*</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Security Settings</source>
        <translation>密保设置</translation>
    </message>
    <message>
        <source>Set Secret</source>
        <translation>设置密保</translation>
    </message>
    <message>
        <source>Check Secret</source>
        <translation>验证密保</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please enter required fields</source>
        <translation>请填写必填项</translation>
    </message>
    <message>
        <source>Please ask the administrator</source>
        <translation>请联系管理员</translation>
    </message>
    <message>
        <source>wrong answer, please try again</source>
        <translation>答案错误，请重试</translation>
    </message>
    <message>
        <source>Security questions were set by an earlier registration and stay in force: please answer them</source>
        <translation>之前的注册已设置密保问题并继续有效：请回答这些问题</translation>
    </message>
    <message>
        <source>Add failed, Security questions exists</source>
        <translation>添加失败，密保问题已存在</translation>
    </message>
    <message>
        <source>Add failed, Security questions cannot be repeated</source>
        <translation>添加失败，密保问题不能重复</translation>
    </message>
    <message>
        <source>Add failed, please try again</source>
        <translation>添加失败，请重试</translation>
    </message>
    <message>
        <source>The privacy choice was not saved; it can be changed later from the main window</source>
        <translation>隐私选择未保存；以后可在主窗口中更改</translation>
    </message>
</context>
<context>
    <name>Landing</name>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>forget?</source>
        <translation>忘记密码?</translation>
    </message>
    <message>
        <source>automatic login</source>
        <translation>自动登录</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>No administrator,</source>
        <translation>没有管理员，</translation>
    </message>
    <message>
        <source>Sign up for free</source>
        <translation>免费注册</translation>
    </message>
    <message>
        <source>Login ...</source>
        <translation>登录中...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Server connection failed, please Check server connection!</source>
        <translation>服务器连接失败，请检查服务器连接！</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>No data server is connected. Quit the program?</source>
        <translation>未连接数据服务器。是否退出程序？</translation>
    </message>
    <message>
        <source>Failed to query users</source>
        <translation>查询用户失败</translation>
    </message>
    <message>
        <source>Please enter name</source>
        <translation>请输入用户名</translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Wrong user name or password</source>
        <translation>用户名或密码错误</translation>
    </message>
    <message>
        <source>Cancel login</source>
        <translation>取消登录</translation>
    </message>
    <message>
        <source>Please ask the administrator</source>
        <translation>请联系管理员</translation>
    </message>
    <message>
        <source>Welcome to use</source>
        <translation>欢迎使用</translation>
    </message>
    <message>
        <source>欢迎使用Quillon系统</source>
        <translation>欢迎使用Quillon系统</translation>
    </message>
    <message>
        <source>Login .</source>
        <translation>登录中.</translation>
    </message>
    <message>
        <source>Login ..</source>
        <translation>登录中..</translation>
    </message>
</context>
<context>
    <name>MainInterface</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>请选择密保问题</source>
        <translation>请选择密保问题</translation>
    </message>
    <message>
        <source>您母亲的姓名是？</source>
        <translation>您母亲的姓名是？</translation>
    </message>
    <message>
        <source>您母亲的生日是？</source>
        <translation>您母亲的生日是？</translation>
    </message>
    <message>
        <source>您父亲的姓名是？</source>
        <translation>您父亲的姓名是？</translation>
    </message>
    <message>
        <source>您父亲的生日是？</source>
        <translation>您父亲的生日是？</translation>
    </message>
    <message>
        <source>您最喜欢的动物是?</source>
        <translation>您最喜欢的动物是?</translation>
    </message>
    <message>
        <source>您最喜欢的运动是?</source>
        <translation>您最喜欢的运动是?</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>患者</translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation>阅片</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>报告</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Hi,</source>
        <translation>您好，</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to connect to the server, please restart the software</source>
        <translation>连接服务器失败，请重启软件</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation>查询患者失败，请检查服务器连接</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手册</translation>
    </message>
    <message>
        <source>Common Problem</source>
        <translation>常见问题</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>The manual is not installed:</source>
        <translation>手册未安装：</translation>
    </message>
    <message>
        <source>No program to show the manual was found</source>
        <translation>未找到显示手册的程序</translation>
    </message>
    <message>
        <source>A report sent to the printer &quot;%1&quot; before the program last ended was not printed; print it again if it is needed.</source>
        <translation>程序上次结束前发送到打印机“%1”的报告未打印；如仍需要，请重新打印。</translation>
    </message>
    <message>
        <source>Reports sent to the printers &quot;%1&quot; before the program last ended were not printed; print them again if they are needed.</source>
        <translation>程序上次结束前发送到打印机“%1”的报告未打印；如仍需要，请重新打印。</translation>
    </message>
</context>
<context>
    <name>OpenReport</name>
    <message>
        <source>OpenReport</source>
        <translation>打开报告</translation>
    </message>
    <message>
        <source>Open Report</source>
        <translation>打开报告</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>query report failed!</source>
        <translation>查询报告失败！</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>You cannot recover the deleted report file. Are you sure you want to delete it?</source>
        <translation>删除的报告文件无法恢复。确定要删除吗？</translation>
    </message>
    <message>
        <source>delete the report failed,try again!</source>
        <translation>删除报告失败，请重试！</translation>
    </message>
</context>
<context>
    <name>OpenReportCover</name>
    <message>
        <source>The picture could not be loaded</source>
        <translation>无法加载图像</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The report has been deleted</source>
        <translation>该报告已被删除</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>PacsUpload</name>
    <message>
        <source>The original picture could not be loaded</source>
        <translation>无法加载原始图像</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Saving, please wait</source>
        <translation>正在保存，请稍候</translation>
    </message>
    <message>
        <source>Failed to save, please check the PACS system</source>
        <translation>保存失败，请检查PACS系统</translation>
    </message>
    <message>
        <source>Upload to PACS</source>
        <translation>上传到PACS</translation>
    </message>
    <message>
        <source>Saved successfully</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>The image has been uploaded successfully, do you want to upload it again</source>
        <translation>该图像已上传成功，是否再次上传？</translation>
    </message>
    <message>
        <source>The copy could not be made: %1</source>
        <translation>无法生成副本：%1</translation>
    </message>
</context>
<context>
    <name>PatientCollectionPreview</name>
    <message>
        <source>File Import</source>
        <translation>文件导入</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Sorry,An image is being saved. Please try again later</source>
        <translation>抱歉，正在保存图像，请稍后再试</translation>
    </message>
    <message>
        <source>The image is being saved and cannot be deleted</source>
        <translation>图像正在保存，无法删除</translation>
    </message>
    <message>
        <source>The image is not saved. The image will be lost after deletion. Continue to delete</source>
        <translation>图像未保存，删除后将丢失。是否继续删除？</translation>
    </message>
    <message>
        <source>expose</source>
        <translation>曝光</translation>
    </message>
    <message>
        <source>Collecting</source>
        <translation>采集中</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>保存图像</translation>
    </message>
    <message>
        <source>Image saved successfully</source>
        <translation>图像保存成功</translation>
    </message>
    <message>
        <source>Failed to save image</source>
        <translation>图像保存失败</translation>
    </message>
    <message>
        <source>The image has been uploaded successfully, do you want to upload it again</source>
        <translation>该图像已上传成功，是否再次上传？</translation>
    </message>
    <message>
        <source>Collecting image, please try again later</source>
        <translation>正在采集图像，请稍后再试</translation>
    </message>
    <message>
        <source>Please save this picture first</source>
        <translation>请先保存此图像</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
</context>
<context>
    <name>PatientInformation</name>
    <message>
        <source>New patient</source>
        <translation>新建患者</translation>
    </message>
    <message>
        <source>Chart No.</source>
        <translation>病历号</translation>
    </message>
    <message>
        <source>Name*</source>
        <translation>名*</translation>
    </message>
    <message>
        <source>SurName</source>
        <translation>姓</translation>
    </message>
    <message>
        <source>Gender*</source>
        <translation>性别*</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>年龄</translation>
    </message>
    <message>
        <source>Birthday*</source>
        <translation>出生日期*</translation>
    </message>
    <message>
        <source>Doctor*</source>
        <translation>医生*</translation>
    </message>
    <message>
        <source>Cell</source>
        <translation>手机</translation>
    </message>
    <message>
        <source>Tel.</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Fax</source>
        <translation>传真</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>国家</translation>
    </message>
    <message>
        <source>State</source>
        <translation>省/州</translation>
    </message>
    <message>
        <source>City</source>
        <translation>城市</translation>
    </message>
    <message>
        <source>Area</source>
        <translation>区/县</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>男</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Medical History </source>
        <translation>病史</translation>
    </message>
    <message>
        <source>Remarks</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Input number</source>
        <translation>输入手机号</translation>
    </message>
    <message>
        <source>Input fixed telephone</source>
        <translation>输入固定电话</translation>
    </message>
    <message>
        <source>Input country</source>
        <translation>输入国家</translation>
    </message>
    <message>
        <source>Input state</source>
        <translation>输入省/州</translation>
    </message>
    <message>
        <source>Input city</source>
        <translation>输入城市</translation>
    </message>
    <message>
        <source>Input regions</source>
        <translation>输入区/县</translation>
    </message>
    <message>
        <source>Please input Address</source>
        <translation>请输入地址</translation>
    </message>
    <message>
        <source>Please input Past Cases</source>
        <translation>请输入既往病史</translation>
    </message>
    <message>
        <source>Please input the remarks</source>
        <translation>请输入备注</translation>
    </message>
    <message>
        <source>Create Patient</source>
        <translation>新建患者</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>ModifyPatient</source>
        <translation>修改患者</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>MoreDetail</source>
        <translation>更多信息</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to query users</source>
        <translation>查询用户失败</translation>
    </message>
    <message>
        <source>Choose the head</source>
        <translation>选择头像</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The picture is empty, modification failed!</source>
        <translation>图片为空，修改失败！</translation>
    </message>
    <message>
        <source>Please enter name</source>
        <translation>请输入姓名</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>严重错误</translation>
    </message>
    <message>
        <source>Failed to add patient,Server connection failed, please connect to server!</source>
        <translation>添加患者失败，服务器连接失败，请连接服务器！</translation>
    </message>
    <message>
        <source>Failed to modify patient,Server connection failed, please connect to server!</source>
        <translation>修改患者失败，服务器连接失败，请连接服务器！</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Give up add Patient?</source>
        <translation>放弃添加患者？</translation>
    </message>
    <message>
        <source>Give up modify Patient?</source>
        <translation>放弃修改患者？</translation>
    </message>
    <message>
        <source>Input age</source>
        <translation>输入年龄</translation>
    </message>
    <message>
        <source>Failed to add patient</source>
        <translation>添加患者失败</translation>
    </message>
    <message>
        <source>Failed to modify patient</source>
        <translation>修改患者失败</translation>
    </message>
    <message>
        <source>Failed to modify patient,the patient no longer exists on the data server!</source>
        <translation>修改患者失败，该患者在数据服务器上已不存在！</translation>
    </message>
    <message>
        <source>The data server did not answer; the patient may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；患者可能已经保存。再次保存不会再生成一个</translation>
    </message>
    <message>
        <source>The data server did not answer; the changes may have been saved. Saving again stores them once</source>
        <translation>数据服务器没有应答；修改可能已经保存。再次保存只会保存一次</translation>
    </message>
    <message>
        <source>the data server refused the request</source>
        <translation>数据服务器拒绝了该请求</translation>
    </message>
</context>
<context>
    <name>PatientInterface</name>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Acquisition</source>
        <translation>采集</translation>
    </message>
</context>
<context>
    <name>PatientInterfaceAcquisition</name>
    <message>
        <source>This image was changed on another workstation. Send it as shown here?</source>
        <translation>此图像已在另一台工作站上更改。是否按此处显示的样子发送？</translation>
    </message>
    <message>
        <source>An image was closed before it was sent</source>
        <translation>有图像在发送前被关闭</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>X射线参数</source>
        <translation>X射线参数</translation>
    </message>
    <message>
        <source>    电压：</source>
        <translation>    电压：</translation>
    </message>
    <message>
        <source>kV</source>
        <translation>kV</translation>
    </message>
    <message>
        <source>    电流：</source>
        <translation>    电流：</translation>
    </message>
    <message>
        <source>mA</source>
        <translation>mA</translation>
    </message>
    <message>
        <source>曝光时间：</source>
        <translation>曝光时间：</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>   剂量面积乘积：</source>
        <translation>   剂量面积乘积：</translation>
    </message>
    <message>
        <source>mGy*cm2</source>
        <translation>mGy*cm2</translation>
    </message>
    <message>
        <source>Full Mouth</source>
        <translation>全口</translation>
    </message>
    <message>
        <source>Open full mouth mode</source>
        <translation>打开全口模式</translation>
    </message>
    <message>
        <source>Auto_export</source>
        <translation>自动导出</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>严重错误</translation>
    </message>
    <message>
        <source>Please select correct device type!</source>
        <translation>请选择正确的设备类型！</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Please select a patient!</source>
        <translation>请选择患者！</translation>
    </message>
    <message>
        <source>Please select device type!</source>
        <translation>请选择设备类型！</translation>
    </message>
    <message>
        <source>tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>No devices are currently available</source>
        <translation>当前没有可用的设备</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Scanning, please wait!</source>
        <translation>正在扫描，请稍候！</translation>
    </message>
    <message>
        <source>disconnected</source>
        <translation>已断开</translation>
    </message>
    <message>
        <source>,IO Sensor Device disconnected</source>
        <translation>，IO传感器已断开</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The module is disabled</source>
        <translation>该模块已停用</translation>
    </message>
    <message>
        <source>Image acquisition in progress, patient cannot be switched.</source>
        <translation>正在采集图像，无法切换患者。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source> images are not saved. Do you want to discard </source>
        <translation> 张图像未保存。是否放弃</translation>
    </message>
    <message>
        <source>them</source>
        <translation>它们</translation>
    </message>
    <message>
        <source>it</source>
        <translation>它</translation>
    </message>
    <message>
        <source> and switch patient</source>
        <translation>并切换患者</translation>
    </message>
    <message>
        <source>?</source>
        <translation>？</translation>
    </message>
    <message>
        <source>Do you want to switch patient?</source>
        <translation>是否切换患者？</translation>
    </message>
    <message>
        <source>Close full mouth mode</source>
        <translation>关闭全口模式</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Please check</source>
        <translation>请检查</translation>
    </message>
    <message>
        <source>device connection</source>
        <translation>设备连接</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Abnormal image data,failed to synthesize image</source>
        <translation>图像数据异常，图像合成失败</translation>
    </message>
    <message>
        <source>An unknown error occurred, please restart</source>
        <translation>发生未知错误，请重启</translation>
    </message>
    <message>
        <source>The device is not responding, please restart</source>
        <translation>设备无响应，请重启</translation>
    </message>
    <message>
        <source>Patient name</source>
        <translation>患者姓名</translation>
    </message>
    <message>
        <source>Patient ID</source>
        <translation>患者ID</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>检查号</translation>
    </message>
    <message>
        <source>Birthday</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Querying, please wait</source>
        <translation>正在查询，请稍候</translation>
    </message>
    <message>
        <source>Please configure PACS system parameters</source>
        <translation>请配置PACS系统参数</translation>
    </message>
    <message>
        <source>Query failed, please check the PACS system</source>
        <translation>查询失败，请检查PACS系统</translation>
    </message>
    <message>
        <source>No eligible patients were found</source>
        <translation>未找到符合条件的患者</translation>
    </message>
    <message>
        <source>Saving, please wait</source>
        <translation>正在保存，请稍候</translation>
    </message>
    <message>
        <source>Please select the image to send</source>
        <translation>请选择要发送的图像</translation>
    </message>
    <message>
        <source>Saved successfully</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>Failed to save, please check the PACS system</source>
        <translation>保存失败，请检查PACS系统</translation>
    </message>
    <message>
        <source>Failed to load image</source>
        <translation>加载图像失败</translation>
    </message>
    <message>
        <source>server exception</source>
        <translation>服务器异常</translation>
    </message>
    <message>
        <source>not enough storage space</source>
        <translation>存储空间不足</translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation>未知异常</translation>
    </message>
    <message>
        <source>Save image failed,Please select a patient</source>
        <translation>图像保存失败，请选择患者</translation>
    </message>
    <message>
        <source>The image is empty, image save failed</source>
        <translation>图像为空，保存失败</translation>
    </message>
    <message>
        <source>save image failed</source>
        <translation>图像保存失败</translation>
    </message>
    <message>
        <source>Current image error, will be deleted</source>
        <translation>当前图像有误，将被删除</translation>
    </message>
    <message>
        <source>Select Files</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Import image</source>
        <translation>导入图像</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>曝光</translation>
    </message>
    <message>
        <source>Detector connected</source>
        <translation>探测器已连接</translation>
    </message>
    <message>
        <source>Detector disconnected</source>
        <translation>探测器已断开</translation>
    </message>
    <message>
        <source>busy, unable to execute current command</source>
        <translation>设备忙，无法执行当前命令</translation>
    </message>
    <message>
        <source>waiting for exposure</source>
        <translation>等待曝光</translation>
    </message>
    <message>
        <source>receiving image data</source>
        <translation>正在接收图像数据</translation>
    </message>
    <message>
        <source>Finished receiving image data</source>
        <translation>图像数据接收完成</translation>
    </message>
    <message>
        <source>Waiting for exposure timeout not exposed</source>
        <translation>等待曝光超时，未曝光</translation>
    </message>
    <message>
        <source>An unknown error occurred in requesting exposure, please restart the software</source>
        <translation>请求曝光时发生未知错误，请重启软件</translation>
    </message>
    <message>
        <source>An error occurred in the calibration process, there may be no calibration file</source>
        <translation>校正过程中出错，可能没有校正文件</translation>
    </message>
    <message>
        <source>An error occurred in post-processing</source>
        <translation>后处理时出错</translation>
    </message>
    <message>
        <source>An error occurred while receiving image data</source>
        <translation>接收图像数据时出错</translation>
    </message>
    <message>
        <source>Get version success</source>
        <translation>获取版本成功</translation>
    </message>
    <message>
        <source>Correction file loaded successfully</source>
        <translation>校正文件加载成功</translation>
    </message>
    <message>
        <source>Failed to get version</source>
        <translation>获取版本失败</translation>
    </message>
    <message>
        <source>Calibration file load failed</source>
        <translation>校正文件加载失败</translation>
    </message>
    <message>
        <source>The calibration file failed to load, whether to create or import the calibration file</source>
        <translation>校正文件加载失败，是否制作或导入校正文件？</translation>
    </message>
    <message>
        <source>Device disconnected,Please check IO sensor connection</source>
        <translation>设备已断开，请检查IO传感器连接</translation>
    </message>
    <message>
        <source>Select correction file</source>
        <translation>选择校正文件</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Correction file imported successfully</source>
        <translation>校正文件导入成功</translation>
    </message>
    <message>
        <source>WIFI_OPEN_SUCCESS : </source>
        <translation>WiFi热点已开启：</translation>
    </message>
    <message>
        <source>WIFI_OPEN_FAILE</source>
        <translation>WiFi热点开启失败</translation>
    </message>
    <message>
        <source>WIFI_NO_NETWORK_CARD</source>
        <translation>未找到无线网卡</translation>
    </message>
    <message>
        <source>Opening WiFi</source>
        <translation>正在开启WiFi热点</translation>
    </message>
    <message>
        <source>NETWORK_DETECTED : </source>
        <translation>已检测到网络</translation>
    </message>
    <message>
        <source>device is connected</source>
        <translation>设备已连接</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation>无设备连接</translation>
    </message>
    <message>
        <source>Network detection</source>
        <translation>正在检测网络</translation>
    </message>
    <message>
        <source>Please check device connection</source>
        <translation>请检查设备连接</translation>
    </message>
    <message>
        <source>The device has unsynchronized images, is it synchronized</source>
        <translation>设备中有未同步的图像，是否同步？</translation>
    </message>
    <message>
        <source>Sync image</source>
        <translation>同步图像</translation>
    </message>
    <message>
        <source>image</source>
        <translation>张图像</translation>
    </message>
    <message>
        <source>failed to sync</source>
        <translation>同步失败</translation>
    </message>
    <message>
        <source>Due to poor network signal,Failed to synchronize image,whether to resend</source>
        <translation>网络信号差，图像同步失败，是否重新发送？</translation>
    </message>
    <message>
        <source>Failed to receive data</source>
        <translation>接收数据失败</translation>
    </message>
    <message>
        <source>The update package download failed</source>
        <translation>更新包下载失败</translation>
    </message>
    <message>
        <source>Save image...</source>
        <translation>正在保存图像...</translation>
    </message>
    <message>
        <source>Synchronize image...</source>
        <translation>正在同步图像...</translation>
    </message>
    <message>
        <source>Moxen Scanner </source>
        <translation>Moxen 扫描仪</translation>
    </message>
    <message>
        <source>Kovo </source>
        <translation>Kovo </translation>
    </message>
    <message>
        <source>update package download</source>
        <translation>更新包下载</translation>
    </message>
    <message>
        <source>,Brevin Sensor </source>
        <translation>，Brevin传感器 </translation>
    </message>
    <message>
        <source>connection successful,Please take Images</source>
        <translation>连接成功，请拍摄图像</translation>
    </message>
    <message>
        <source>,IO sensor connection successful,Please take Images</source>
        <translation>，IO传感器连接成功，请拍摄图像</translation>
    </message>
    <message>
        <source>set parameters failed</source>
        <translation>参数设置失败</translation>
    </message>
    <message>
        <source>Set parameters successfully</source>
        <translation>参数设置成功</translation>
    </message>
    <message>
        <source>has no correction file</source>
        <translation>没有校正文件</translation>
    </message>
    <message>
        <source>Whether to manually import the calibration file</source>
        <translation>是否手动导入校正文件？</translation>
    </message>
    <message>
        <source>Failed to load calibration file</source>
        <translation>校正文件加载失败</translation>
    </message>
    <message>
        <source>The calibration file is loaded successfully</source>
        <translation>校正文件加载成功</translation>
    </message>
    <message>
        <source>Failed to import correction file</source>
        <translation>校正文件导入失败</translation>
    </message>
    <message>
        <source>The calibration file is imported successfully</source>
        <translation>校正文件导入成功</translation>
    </message>
    <message>
        <source>SENSOR_Mistake_SN</source>
        <translation>序列号不匹配</translation>
    </message>
    <message>
        <source>Image acquisition timeout</source>
        <translation>图像采集超时</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>正在检测</translation>
    </message>
    <message>
        <source>no sensor detected</source>
        <translation>未检测到传感器</translation>
    </message>
    <message>
        <source>Downloading correction file</source>
        <translation>正在下载校正文件</translation>
    </message>
    <message>
        <source>Select path</source>
        <translation>选择路径</translation>
    </message>
    <message>
        <source>Select directory</source>
        <translation>选择目录</translation>
    </message>
    <message>
        <source>Export successful</source>
        <translation>导出成功</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>导出失败</translation>
    </message>
    <message>
        <source>The image is kept on this computer for a later upload.</source>
        <translation>图像已保存在本机，稍后可上传。</translation>
    </message>
    <message>
        <source>Images kept on this computer while the data server could not be reached: %1.
Upload them now?</source>
        <translation>数据服务器无法连接期间，有 %1 张图像保存在本机。现在上传吗？</translation>
    </message>
    <message>
        <source>Uploading the kept images...</source>
        <translation>正在上传本机保存的图像...</translation>
    </message>
    <message>
        <source>Kept images not uploaded: %1. They stay on this computer.</source>
        <translation>%1 张本机保存的图像未能上传，仍保存在本机。</translation>
    </message>
    <message>
        <source>Kept images the data server did not answer for: %1. They may have been saved; they stay on this computer, and uploading again will not make a second one.</source>
        <translation>数据服务器未应答的保留图像：%1 张。它们可能已保存；它们仍保留在本机上，再次上传不会产生第二份。</translation>
    </message>
    <message>
        <source>The kept images were uploaded.</source>
        <translation>本机保存的图像已上传。</translation>
    </message>
    <message>
        <source>the patient no longer exists on the data server</source>
        <translation>该患者在数据服务器上已不存在</translation>
    </message>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation>该患者在数据服务器上已不存在</translation>
    </message>
    <message>
        <source>The image is kept on this computer.</source>
        <translation>图像已保存在本机。</translation>
    </message>
    <message>
        <source>Kept images whose patient no longer exists on the data server: %1.
Save them to a folder?</source>
        <translation>本机保存的图像中有 %1 张所属患者在数据服务器上已不存在。
保存到文件夹吗？</translation>
    </message>
    <message>
        <source>Choose a folder for the kept images</source>
        <translation>选择保存本机图像的文件夹</translation>
    </message>
    <message>
        <source>Kept images saved to %1: %2.</source>
        <translation>已将 %2 张本机保存的图像保存到 %1。</translation>
    </message>
    <message>
        <source>Not written (they stay on this computer):</source>
        <translation>未能写入（仍保存在本机）：</translation>
    </message>
    <message>
        <source>Kept images not uploaded, their patient no longer exists on the data server: %1.</source>
        <translation>%1 张本机保存的图像未上传，所属患者在数据服务器上已不存在。</translation>
    </message>
    <message>
        <source>These files could not be read as pictures and were not imported:</source>
        <translation>以下文件无法作为图像读取，未导入：</translation>
    </message>
    <message>
        <source>These pictures are larger than %1 megapixels and were not imported:</source>
        <translation>以下图像超过 %1 百万像素，未导入：</translation>
    </message>
    <message>
        <source>These pictures are smaller than %1 x %1 pixels and were not imported:</source>
        <translation>以下图像小于 %1 x %1 像素，未导入：</translation>
    </message>
    <message>
        <source>File Import</source>
        <translation>文件导入</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>No correction files: images are not corrected. </source>
        <translation>没有校正文件：图像未经校正。</translation>
    </message>
    <message>
        <source>Connect the sensor first; needed: gain_WxH.gn and defect_WxH.dft</source>
        <translation>请先连接传感器；需要：gain_WxH.gn 和 defect_WxH.dft</translation>
    </message>
    <message>
        <source>Needed: %1 and %2</source>
        <translation>需要：%1 和 %2</translation>
    </message>
    <message>
        <source>Connect the sensor, then import its gain_WxH.gn and defect_WxH.dft (Setting, Device Management, Load correction file).</source>
        <translation>请连接传感器，然后导入其 gain_WxH.gn 和 defect_WxH.dft（设置，设备管理，加载校正文件）。</translation>
    </message>
    <message>
        <source>Import a folder holding %1 and %2 (Setting, Device Management, Load correction file).</source>
        <translation>请导入包含 %1 和 %2 的文件夹（设置，设备管理，加载校正文件）。</translation>
    </message>
    <message>
        <source>(s) </source>
        <translation> </translation>
    </message>
    <message>
        <source>Some stored images did not arrive and stay on the device, synchronize again?</source>
        <translation>部分存储图像未能接收，仍保留在设备上，是否重新同步？</translation>
    </message>
    <message>
        <source>The image did not arrive from the device, please take it again</source>
        <translation>未能从设备接收到图像，请重新采集</translation>
    </message>
    <message>
        <source>No image plate was found in the scan; scan the plate again</source>
        <translation>扫描中未找到成像板，请重新扫描成像板</translation>
    </message>
    <message>
        <source>A second image plate was found in the scan and was not stored; scan it again on its own</source>
        <translation>扫描中发现第二块成像板，未保存；请单独重新扫描它</translation>
    </message>
    <message>
        <source>The scan did not arrive from the scanner; scan the plate again</source>
        <translation>未能从扫描仪接收到扫描图像，请重新扫描成像板</translation>
    </message>
    <message>
        <source>The image transfer from the TWAIN source failed</source>
        <translation>TWAIN源的图像传输失败</translation>
    </message>
    <message>
        <source>The TWAIN source sent a picture of %1 bits per pixel, which is not taken; set the source to 8-bit grey or 24-bit colour</source>
        <translation>TWAIN源发送的图像为每像素%1位，无法接收；请将该源设为8位灰度或24位彩色</translation>
    </message>
    <message>
        <source>The image could not be kept on this computer (%1):
%2
It stays here, not saved, until the data server takes it.</source>
        <translation>图像无法保存在本机（%1）：
%2
在数据服务器接收之前，它留在这里，未保存。</translation>
    </message>
    <message>
        <source>These pictures are too narrow to be shown (one side more than %1 times the other) and were not imported:</source>
        <translation>以下图像太窄（一边超过另一边的 %1 倍），无法显示，未导入：</translation>
    </message>
    <message>
        <source>%1 (row spacing %2 mm, column spacing %3 mm)</source>
        <translation>%1（行间距 %2 mm，列间距 %3 mm）</translation>
    </message>
    <message>
        <source>The rows and columns of these DICOM files are spaced differently; their lengths are measured with the row spacing:</source>
        <translation>以下 DICOM 文件的行间距与列间距不同；其长度按行间距测量：</translation>
    </message>
    <message>
        <source>%1 (%2 frames not imported)</source>
        <translation>%1（%2 帧未导入）</translation>
    </message>
    <message>
        <source>Only the first frame of these DICOM files was imported:</source>
        <translation>以下 DICOM 文件只导入了第一帧：</translation>
    </message>
    <message>
        <source>The image has no patient to be sent for: open a patient or choose a worklist entry</source>
        <translation>图像没有可发送的患者：请打开患者或选择工作列表条目</translation>
    </message>
    <message>
        <source>The data server did not answer; the image may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；图像可能已经保存。再次保存不会再生成一个</translation>
    </message>
    <message>
        <source>The image is on the PACS as %1 already. Send it as %2 as well?</source>
        <translation>该图像已以%1的身份保存在PACS上。仍以%2的身份再上传一次吗？</translation>
    </message>
    <message>
        <source>The worklist entry is for %1, but the image is stored for %2. Send it to the PACS as %1?</source>
        <translation>工作列表条目的患者是%1，但该图像保存在%2名下。仍以%1的身份上传到PACS吗？</translation>
    </message>
    <message>
        <source>The worklist entry is for %1, but %3 images are stored for %2. Send them to the PACS as %1?</source>
        <translation>工作列表条目的患者是%1，但有%3张图像保存在%2名下。仍以%1的身份将它们上传到PACS吗？</translation>
    </message>
    <message>
        <source>The image has been uploaded successfully, do you want to upload it again</source>
        <translation>该图像已上传成功，是否再次上传？</translation>
    </message>
    <message>
        <source>The image from the device could not be kept: </source>
        <translation>设备的图像无法保留：</translation>
    </message>
    <message>
        <source>The images of the previous patient are still being saved for that patient; they stay in the strip until they are saved.</source>
        <translation>上一位患者的图像仍在为该患者保存；保存完成前它们留在图像栏中。</translation>
    </message>
    <message>
        <source>This image belongs to the previous patient; it is not opened for the current one.</source>
        <translation>此图像属于上一位患者，不会作为当前患者的图像打开。</translation>
    </message>
</context>
<context>
    <name>PatientInterfaceInformation</name>
    <message>
        <source>The patient was deleted on another workstation</source>
        <translation>该患者已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>年龄</translation>
    </message>
    <message>
        <source>More Details&gt;&gt;</source>
        <translation>更多详情&gt;&gt;</translation>
    </message>
    <message>
        <source>KeyWords</source>
        <translation>关键字</translation>
    </message>
    <message>
        <source>Advance Search</source>
        <translation>高级搜索</translation>
    </message>
    <message>
        <source>NewDate</source>
        <translation>初诊日期</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>不限</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>3 Days</source>
        <translation>3天</translation>
    </message>
    <message>
        <source>7 Days</source>
        <translation>7天</translation>
    </message>
    <message>
        <source>A Month</source>
        <translation>一个月</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>男</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation>医生</translation>
    </message>
    <message>
        <source>Current User</source>
        <translation>当前用户</translation>
    </message>
    <message>
        <source>View Time</source>
        <translation>查看时间</translation>
    </message>
    <message>
        <source>LogDate</source>
        <translation>最近就诊</translation>
    </message>
    <message>
        <source>PatientId</source>
        <translation>患者编号</translation>
    </message>
    <message>
        <source>M</source>
        <translation>男</translation>
    </message>
    <message>
        <source>F</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failed to move image, please check server connection</source>
        <translation>移动图像失败，请检查服务器连接</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation>查询患者失败，请检查服务器连接</translation>
    </message>
    <message>
        <source>Data format error</source>
        <translation>数据格式错误</translation>
    </message>
</context>
<context>
    <name>PatientInterfacePreview</name>
    <message>
        <source>CheckBox</source>
        <translation>CheckBox</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>All Images</source>
        <translation>全部图像</translation>
    </message>
    <message>
        <source>Image Source  </source>
        <translation>图像来源  </translation>
    </message>
    <message>
        <source>Image Analysis</source>
        <translation>图像分析</translation>
    </message>
    <message>
        <source>No Analysis</source>
        <translation>未分析</translation>
    </message>
    <message>
        <source>Excellent</source>
        <translation>优秀</translation>
    </message>
    <message>
        <source>Acceptable</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>UnAcceptable</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation>牙位</translation>
    </message>
    <message>
        <source>Toothless</source>
        <translation>无牙位</translation>
    </message>
    <message>
        <source>Tooth profile</source>
        <translation>按牙位</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>50 image(s), displayed on each page</source>
        <translation>50张图像，每页显示</translation>
    </message>
    <message>
        <source>Moxen Scanner</source>
        <translation>Moxen 扫描仪</translation>
    </message>
    <message>
        <source>Moxen Sensor</source>
        <translation>Moxen 传感器</translation>
    </message>
    <message>
        <source>File Import</source>
        <translation>文件导入</translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation>Kovo</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to load image, please click the refresh button to try again</source>
        <translation>加载图像失败，请点击刷新按钮重试</translation>
    </message>
    <message>
        <source>image(s)</source>
        <translation>张图像</translation>
    </message>
    <message>
        <source>displayed on each page</source>
        <translation>每页显示</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation>您没有删除权限，请联系管理员添加权限</translation>
    </message>
    <message>
        <source>Delete Images</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Are you sure to delete</source>
        <translation>确定要删除</translation>
    </message>
    <message>
        <source>Deleting images...</source>
        <translation>正在删除图像...</translation>
    </message>
    <message>
        <source>Deleted successfully</source>
        <translation>删除成功</translation>
    </message>
    <message>
        <source>Failed to delete</source>
        <translation>未能删除</translation>
    </message>
    <message>
        <source>images</source>
        <translation>张图像</translation>
    </message>
    <message>
        <source>Exporting images...</source>
        <translation>正在导出图像...</translation>
    </message>
    <message>
        <source>Export successfully</source>
        <translation>导出成功</translation>
    </message>
    <message>
        <source>Failed to export</source>
        <translation>未能导出</translation>
    </message>
</context>
<context>
    <name>PatientPreview</name>
    <message>
        <source>The picture could not be loaded</source>
        <translation>无法加载图像</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Upload to PACS</source>
        <translation>上传到PACS</translation>
    </message>
    <message>
        <source>Print Report</source>
        <translation>打印报告</translation>
    </message>
    <message>
        <source>ImageInformation</source>
        <translation>图像信息</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation>您没有删除权限，请联系管理员添加权限</translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation>删除图像</translation>
    </message>
    <message>
        <source>Are you sure to delete this picture?</source>
        <translation>确定要删除这张图像吗？</translation>
    </message>
    <message>
        <source>failed to delete image</source>
        <translation>删除图像失败</translation>
    </message>
    <message>
        <source>invalid image!</source>
        <translation>无效图像！</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Image saved successfully</source>
        <translation>图像保存成功</translation>
    </message>
    <message>
        <source>Failed to save image</source>
        <translation>图像保存失败</translation>
    </message>
</context>
<context>
    <name>PatientTool</name>
    <message>
        <source>Add Patient</source>
        <translation>添加患者</translation>
    </message>
    <message>
        <source>Delete Patient</source>
        <translation>删除患者</translation>
    </message>
    <message>
        <source>Modify Patient</source>
        <translation>修改患者</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation>您没有删除权限，请联系管理员添加权限</translation>
    </message>
    <message>
        <source>Are you sure to delete</source>
        <translation>确定要删除</translation>
    </message>
    <message>
        <source>failed to delete patient!</source>
        <translation>删除患者失败！</translation>
    </message>
</context>
<context>
    <name>PatientView</name>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please save this picture first</source>
        <translation>请先保存此图像</translation>
    </message>
    <message>
        <source>Collecting image, please try again later</source>
        <translation>正在采集图像，请稍后再试</translation>
    </message>
    <message>
        <source>Please wait a moment</source>
        <translation>请稍候</translation>
    </message>
</context>
<context>
    <name>Printing</name>
    <message>
        <source>the print system does not answer</source>
        <translation>打印系统没有响应</translation>
    </message>
    <message>
        <source>the print system is not running</source>
        <translation>打印系统未运行</translation>
    </message>
    <message>
        <source>No printer available</source>
        <translation>没有可用的打印机</translation>
    </message>
    <message>
        <source>The PDF file could not be written</source>
        <translation>无法写入PDF文件</translation>
    </message>
    <message>
        <source>Another output of the report is still running</source>
        <translation>报告的另一项输出仍在进行中</translation>
    </message>
    <message>
        <source>The printer did not take the job</source>
        <translation>打印机未接受此打印任务</translation>
    </message>
    <message>
        <source>The PDF could not be started</source>
        <translation>无法开始生成PDF</translation>
    </message>
    <message>
        <source>Preparing the report pages...</source>
        <translation>正在准备报告页面...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>报告</translation>
    </message>
    <message>
        <source>Page %1 of %2 done</source>
        <translation>已完成第%1页，共%2页</translation>
    </message>
    <message>
        <source>the printer &quot;%1&quot; did not take the report: %2</source>
        <translation>打印机“%1”未接受此报告：%2</translation>
    </message>
    <message>
        <source>the printer &quot;%1&quot; is no longer there</source>
        <translation>打印机“%1”已不存在</translation>
    </message>
    <message>
        <source>the printer &quot;%1&quot; does not accept jobs</source>
        <translation>打印机“%1”不接受打印任务</translation>
    </message>
    <message>
        <source>The printer &quot;%1&quot; is stopped%2: the report waits in its queue as job %3 and is printed once the printer is started again.</source>
        <translation>打印机“%1”已停止%2：报告作为任务 %3 在其队列中等待，打印机重新启动后即会打印。</translation>
    </message>
    <message>
        <source>The report was handed to the printer &quot;%1&quot; as job %2, but the print system stopped answering: it may still be printed.</source>
        <translation>报告已作为任务 %2 交给打印机“%1”，但打印系统随后停止响应：报告仍可能被打印。</translation>
    </message>
</context>
<context>
    <name>PrivacyAgreement</name>
    <message>
        <source>Privacy Policy</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>同意</translation>
    </message>
    <message>
        <source>Disagree</source>
        <translation>不同意</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The privacy choice was not saved, please try again</source>
        <translation>隐私选择未保存，请重试</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>&lt;html&gt;&lt;body style=&quot;font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Quillon Privacy Policy&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;When you use our services or products we may collect and use information about the workstation. This policy explains how it is collected, used and stored.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;The information we collect includes:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;the operating system type and bitness, the computer name, the IP address, the disk space, the installation path, the number of patients, the number of images, the number of registered doctors and the language of the software. This is not a data backup and cannot be used to restore data.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Collection method:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;The data is sent automatically to a server of the maker and saved every hour; the transfer may cross borders.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Purpose of collection:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;To understand how the software is used and to improve it. The data is used only by the developers of the software and is not disclosed to third parties.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;How to allow or deny collection:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;This dialog is shown at registration with &quot;agree&quot; and &quot;disagree&quot;. Agree allows the collection, disagree refuses it. The choice can be changed later in the software.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;Providing or refusing this information does not affect the use of the software.&lt;/p&gt;&lt;hr/&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Quillon 隐私政策&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;当您使用我们的服务或产品时，我们可能会收集和使用工作站的相关信息。本政策说明这些信息如何被收集、使用和保存。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;我们收集的信息包括：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;操作系统类型和位数、计算机名、IP地址、磁盘空间、安装路径、患者数量、图像数量、注册医生数量以及软件语言。这不是数据备份，不能用于恢复数据。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;收集方式：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;数据自动发送到厂商的服务器，每小时保存一次，可能跨境传输。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;收集目的：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;了解软件的使用情况并加以改进。数据仅供软件开发人员使用，不会向第三方披露。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;如何允许或拒绝收集：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;注册时会显示本对话框，提供“同意”和“不同意”。同意即允许收集，不同意即拒绝收集。以后可以在软件中更改此选择。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;提供或拒绝提供这些信息不影响软件的使用。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body style=&quot;font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Quillon 隐私政策&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;当您使用我们的服务或产品时，我们可能会收集和使用工作站的相关信息。本政策说明这些信息如何被收集、使用和保存。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;我们收集的信息包括：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;操作系统类型和位数、计算机名、IP地址、磁盘空间、安装路径、患者数量、图像数量、注册医生数量以及软件语言。这不是数据备份，不能用于恢复数据。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;收集方式：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;数据自动发送到厂商的服务器，每小时保存一次，可能跨境传输。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;收集目的：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;了解软件的使用情况并加以改进。数据仅供软件开发人员使用，不会向第三方披露。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;如何允许或拒绝收集：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;注册时会显示本对话框，提供“同意”和“不同意”。同意即允许收集，不同意即拒绝收集。以后可以在软件中更改此选择。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;提供或拒绝提供这些信息不影响软件的使用。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose Color</source>
        <translation>选择颜色</translation>
    </message>
    <message>
        <source>Moxen Scanner</source>
        <translation>Moxen 扫描仪</translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation>Kovo</translation>
    </message>
    <message>
        <source>Moxen Sensor</source>
        <translation>Moxen 传感器</translation>
    </message>
    <message>
        <source>tevo DS</source>
        <translation>tevo DS</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>tevo PS</source>
        <translation>tevo PS</translation>
    </message>
    <message>
        <source>Ostra</source>
        <translation>Ostra</translation>
    </message>
    <message>
        <source>TWAIN</source>
        <translation>TWAIN</translation>
    </message>
    <message>
        <source>File Import</source>
        <translation>文件导入</translation>
    </message>
    <message>
        <source>%1 is damaged: its blocks do not match its header</source>
        <translation>%1 已损坏：数据块与文件头不符</translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 gain template takes %5</source>
        <translation>%1 长 %2 字节；%3 × %4 的增益模板需要 %5 字节</translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 defect template takes %5</source>
        <translation>%1 长 %2 字节；%3 × %4 的坏点模板需要 %5 字节</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 cannot be read</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>%1 is no gain template</source>
        <translation>%1 不是增益模板</translation>
    </message>
    <message>
        <source>%1 is no defect template</source>
        <translation>%1 不是坏点模板</translation>
    </message>
    <message>
        <source>%1 holds a %2 × %3 template</source>
        <translation>%1 是 %2 × %3 的模板</translation>
    </message>
    <message>
        <source>%1 holds %2 gain images</source>
        <translation>%1 含有 %2 幅增益图像</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is not above its base %3</source>
        <translation>%1 无法校正图像：其灰度级 %2 不高于其基准 %3</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4</source>
        <translation>%1 无法校正图像：其 %3 个像素中有 %2 个不高于其基准 %4</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: it marks %2 of its %3 pixels as defective</source>
        <translation>%1 无法校正图像：其 %3 个像素中有 %2 个被标为坏点</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>cannot copy %1 to %2: the target exists</source>
        <translation>无法将 %1 复制到 %2：目标已存在</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot make %1: %2</source>
        <translation>无法创建 %1：%2</translation>
    </message>
    <message>
        <source>the new files were not complete</source>
        <translation>新文件不完整</translation>
    </message>
    <message>
        <source>cannot move %1 to %2: %3</source>
        <translation>无法将 %1 移动到 %2：%3</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>无法替换 %1：%2</translation>
    </message>
    <message>
        <source>no sensor model known for %1</source>
        <translation>%1 中没有已知的传感器型号</translation>
    </message>
    <message>
        <source>%1 holds no %2 and %3</source>
        <translation>%1 中没有 %2 和 %3</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is less than %3 above its base %4</source>
        <translation>%1 无法校正图像：其灰度级 %2 比其基准 %4 高出不到 %3</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its median gain</source>
        <translation>%1 无法校正图像：其 %3 个像素中有 %2 个超出其增益中位数的 80 % 至 125 %</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is far from its pixels&apos; median %3</source>
        <translation>%1 无法校正图像：其灰度级 %2 远离其像素的中位数 %3</translation>
    </message>
    <message>
        <source>%1 was made on the sensor %2, not on the connected sensor %3</source>
        <translation>%1 是在传感器 %2 上制作的，不是在所连接的传感器 %3 上</translation>
    </message>
    <message>
        <source>the sensor is exposing continuously; the setting was not written</source>
        <translation>传感器在持续曝光，设置未写入</translation>
    </message>
    <message>
        <source>the sensor does not answer; the setting was not written</source>
        <translation>传感器没有应答，设置未写入</translation>
    </message>
    <message>
        <source>the sensor was lost</source>
        <translation>传感器已断开</translation>
    </message>
</context>
<context>
    <name>QPrintPreviewDialog</name>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Page setup</source>
        <translation>页面设置</translation>
    </message>
</context>
<context>
    <name>QTools</name>
    <message>
        <source>tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Close Software</source>
        <translation>关闭软件</translation>
    </message>
    <message>
        <source> images are not saved. Do you want to discard </source>
        <translation> 张图像未保存。是否放弃</translation>
    </message>
    <message>
        <source>them</source>
        <translation>它们</translation>
    </message>
    <message>
        <source>it</source>
        <translation>它</translation>
    </message>
    <message>
        <source> and restart</source>
        <translation>并重启</translation>
    </message>
    <message>
        <source> and exit</source>
        <translation>并退出</translation>
    </message>
    <message>
        <source>Image acquisition in progress, are you sure you want to restart?</source>
        <translation>正在采集图像，确定要重启吗？</translation>
    </message>
    <message>
        <source>Image acquisition in progress,Are you sure you want to exit?</source>
        <translation>正在采集图像，确定要退出吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to exit?</source>
        <translation>确定要退出吗？</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The server is not available. Quit the program?</source>
        <translation>服务器不可用。是否退出程序？</translation>
    </message>
</context>
<context>
    <name>RegisteredAdministrator</name>
    <message>
        <source>Registered Staff</source>
        <translation>注册员工</translation>
    </message>
    <message>
        <source>UserName*</source>
        <translation>用户名*</translation>
    </message>
    <message>
        <source>Please enter user name</source>
        <translation>请输入用户名</translation>
    </message>
    <message>
        <source>Login Password*</source>
        <translation>登录密码*</translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Confirm Password*</source>
        <translation>确认密码*</translation>
    </message>
    <message>
        <source>Please Confirm the password</source>
        <translation>请确认密码</translation>
    </message>
    <message>
        <source>Staff ID</source>
        <translation>工号</translation>
    </message>
    <message>
        <source>Please enter staff ID</source>
        <translation>请输入工号</translation>
    </message>
    <message>
        <source>Gender*</source>
        <translation>性别*</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>男</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Delete permission*</source>
        <translation>删除权限*</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Please enter phone</source>
        <translation>请输入电话</translation>
    </message>
    <message>
        <source>Position*</source>
        <translation>职位*</translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation>医生</translation>
    </message>
    <message>
        <source>Nurse</source>
        <translation>护士</translation>
    </message>
    <message>
        <source>Head nurse</source>
        <translation>护士长</translation>
    </message>
    <message>
        <source>Reception</source>
        <translation>前台</translation>
    </message>
    <message>
        <source>Director</source>
        <translation>主任</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>科室</translation>
    </message>
    <message>
        <source>Please enter department</source>
        <translation>请输入科室</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Registered Administrator</source>
        <translation>注册管理员</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>管理员</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Modify Staff</source>
        <translation>修改员工</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>不修改</translation>
    </message>
    <message>
        <source>Staff Information</source>
        <translation>员工信息</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Please confirm password</source>
        <translation>请确认密码</translation>
    </message>
    <message>
        <source>The two passwords entered are inconsistent</source>
        <translation>两次输入的密码不一致</translation>
    </message>
    <message>
        <source>Adding failed, The username is already registered</source>
        <translation>添加失败，用户名已注册</translation>
    </message>
    <message>
        <source>Adding failed, please try again</source>
        <translation>添加失败，请重试</translation>
    </message>
    <message>
        <source>Modification failed, The username is already registered</source>
        <translation>修改失败，用户名已注册</translation>
    </message>
    <message>
        <source>Modification failed, please try again</source>
        <translation>修改失败，请重试</translation>
    </message>
</context>
<context>
    <name>ReportInterface</name>
    <message>
        <source>The patient no longer exists on the data server; the report cannot be saved</source>
        <translation>该患者在数据服务器上已不存在；报告无法保存</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Do you want to create a new report?</source>
        <translation>是否新建报告？</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this page?</source>
        <translation>确定要删除此页吗？</translation>
    </message>
    <message>
        <source>failed to open report</source>
        <translation>打开报告失败</translation>
    </message>
    <message>
        <source>Print Result</source>
        <translation>打印结果</translation>
    </message>
    <message>
        <source>Printing failed, no printer available</source>
        <translation>打印失败，没有可用的打印机</translation>
    </message>
    <message>
        <source>save to PDF file</source>
        <translation>保存为PDF文件</translation>
    </message>
    <message>
        <source>Generate PDF</source>
        <translation>生成PDF</translation>
    </message>
    <message>
        <source>Pdf file saved successfully</source>
        <translation>PDF文件保存成功</translation>
    </message>
    <message>
        <source>Pdf save failed,</source>
        <translation>PDF保存失败，</translation>
    </message>
    <message>
        <source>Save the report as a PDF file instead?</source>
        <translation>是否改为将报告保存为PDF文件？</translation>
    </message>
    <message>
        <source>Printing failed,</source>
        <translation>打印失败，</translation>
    </message>
    <message>
        <source>The report was saved without the picture of page %1: it was deleted on another workstation</source>
        <translation>报告已保存，但不含第%1页的图像：该图像已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>The report was saved without the picture of page %1: it was deleted</source>
        <translation>报告已保存，但不含第%1页的图像：该图像已被删除</translation>
    </message>
</context>
<context>
    <name>ReportPage</name>
    <message>
        <source>Please input the diagnosis result</source>
        <translation>请输入诊断结果</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Chart No:</source>
        <translation>病历号：</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>姓名：</translation>
    </message>
    <message>
        <source>Sex:</source>
        <translation>性别：</translation>
    </message>
    <message>
        <source>Age:</source>
        <translation>年龄：</translation>
    </message>
    <message>
        <source>Clinic Name: </source>
        <translation>诊所名称：</translation>
    </message>
    <message>
        <source>Address: </source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Contact Detail: </source>
        <translation>联系电话：</translation>
    </message>
    <message>
        <source>Attending doctor: </source>
        <translation>主治医生：</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Saved picture does not exist</source>
        <translation>保存的图像不存在</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>M</source>
        <translation>男</translation>
    </message>
    <message>
        <source>F</source>
        <translation>女</translation>
    </message>
    <message>
        <source>This picture was deleted on another workstation</source>
        <translation>此图像已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>This picture was deleted</source>
        <translation>此图像已被删除</translation>
    </message>
</context>
<context>
    <name>ReportSetting</name>
    <message>
        <source>ReportSetting</source>
        <translation>报告设置</translation>
    </message>
    <message>
        <source>Report Setting</source>
        <translation>报告设置</translation>
    </message>
    <message>
        <source>Image information</source>
        <translation>图像信息</translation>
    </message>
    <message>
        <source>Display image information below image</source>
        <translation>在图像下方显示图像信息</translation>
    </message>
    <message>
        <source>Hide image information</source>
        <translation>隐藏图像信息</translation>
    </message>
    <message>
        <source>Header</source>
        <translation>页眉</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Patient information</source>
        <translation>患者信息</translation>
    </message>
    <message>
        <source>Clinic Icon</source>
        <translation>诊所标志</translation>
    </message>
    <message>
        <source>Footer</source>
        <translation>页脚</translation>
    </message>
    <message>
        <source>Attending doctor</source>
        <translation>主治医生</translation>
    </message>
    <message>
        <source>Name of clinic</source>
        <translation>诊所名称</translation>
    </message>
    <message>
        <source>Clinic address</source>
        <translation>诊所地址</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>联系电话</translation>
    </message>
    <message>
        <source>Text editor</source>
        <translation>文本编辑框</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>ReportTool</name>
    <message>
        <source>New Report</source>
        <translation>新建报告</translation>
    </message>
    <message>
        <source>New Page</source>
        <translation>新建页</translation>
    </message>
    <message>
        <source>Delete CurrentPage</source>
        <translation>删除当前页</translation>
    </message>
    <message>
        <source>Level fit</source>
        <translation>适合宽度</translation>
    </message>
    <message>
        <source>Vertical fit</source>
        <translation>适合高度</translation>
    </message>
    <message>
        <source>Print Preview</source>
        <translation>打印预览</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>OpenReport</source>
        <translation>打开报告</translation>
    </message>
    <message>
        <source>SaveReport</source>
        <translation>保存报告</translation>
    </message>
    <message>
        <source>There is no patient currently, please add a patient!</source>
        <translation>当前没有患者，请添加患者！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>There is no patient currently, please select a patient!</source>
        <translation>当前没有患者，请选择患者！</translation>
    </message>
</context>
<context>
    <name>ResetPassword</name>
    <message>
        <source>Reset Password</source>
        <translation>重置密码</translation>
    </message>
    <message>
        <source>New Password*</source>
        <translation>新密码*</translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Confirm Password*</source>
        <translation>确认密码*</translation>
    </message>
    <message>
        <source>Please Confirm the password</source>
        <translation>请确认密码</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please confirm password</source>
        <translation>请确认密码</translation>
    </message>
    <message>
        <source>The two passwords entered are inconsistent</source>
        <translation>两次输入的密码不一致</translation>
    </message>
    <message>
        <source>Modification failed, please try again</source>
        <translation>修改失败，请重试</translation>
    </message>
</context>
<context>
    <name>SafeWrite</name>
    <message>
        <source>No file name was given</source>
        <translation>未指定文件名</translation>
    </message>
    <message>
        <source>%1 is a folder</source>
        <translation>%1 是一个文件夹</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>文件夹 %1 不存在</translation>
    </message>
    <message>
        <source>The file could not be written</source>
        <translation>无法写入文件</translation>
    </message>
    <message>
        <source>The file is held by another program</source>
        <translation>该文件被另一个程序占用</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 不是文件夹</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>设备上没有空间</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>超出磁盘配额</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不够</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>不允许的操作</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>没有那个文件或目录</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是目录</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>是一个目录</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>文件过大</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>打开的文件过多</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>无法分配内存</translation>
    </message>
</context>
<context>
    <name>SaveImageToLocal</name>
    <message>
        <source>Form</source>
        <translation>窗口</translation>
    </message>
</context>
<context>
    <name>SaveImageToPACS</name>
    <message>
        <source>Saved successfully</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>The DICOM file could not be prepared</source>
        <translation>无法准备DICOM文件</translation>
    </message>
    <message>
        <source>The DICOM storage tool is not installed</source>
        <translation>未安装DICOM存储工具</translation>
    </message>
    <message>
        <source>The DICOM storage tool did not start</source>
        <translation>DICOM存储工具未能启动</translation>
    </message>
    <message>
        <source>The PACS did not answer in time</source>
        <translation>PACS未及时响应</translation>
    </message>
    <message>
        <source>The PACS refused the connection</source>
        <translation>PACS拒绝了连接</translation>
    </message>
    <message>
        <source>The PACS did not store the file</source>
        <translation>PACS未能存储该文件</translation>
    </message>
    <message>
        <source>The PACS address is outside the allowed network</source>
        <translation>PACS地址不在允许的网络范围内</translation>
    </message>
</context>
<context>
    <name>SaveReport</name>
    <message>
        <source>The patient no longer exists on the data server; the report cannot be saved</source>
        <translation>该患者在数据服务器上已不存在；报告无法保存</translation>
    </message>
    <message>
        <source>Save Report</source>
        <translation>保存报告</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Modify Report</source>
        <translation>修改报告</translation>
    </message>
    <message>
        <source>Save results</source>
        <translation>保存结果</translation>
    </message>
    <message>
        <source>Report saved successfully</source>
        <translation>报告保存成功</translation>
    </message>
    <message>
        <source>report is failed to saved, Try again</source>
        <translation>报告保存失败，请重试</translation>
    </message>
    <message>
        <source>The data server refused to save the report</source>
        <translation>数据服务器拒绝保存报告</translation>
    </message>
    <message>
        <source>The data server did not answer; the report may have been saved. Saving again will not make a second one</source>
        <translation>数据服务器没有应答；报告可能已经保存。再次保存不会再生成一个</translation>
    </message>
</context>
<context>
    <name>SaveReportCover</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>备注</translation>
    </message>
</context>
<context>
    <name>ScreenTooth</name>
    <message>
        <source>齿形</source>
        <translation>齿形</translation>
    </message>
    <message>
        <source>齿形（FDI）</source>
        <translation>齿形（FDI）</translation>
    </message>
    <message>
        <source>Tooth(</source>
        <translation>齿形(</translation>
    </message>
</context>
<context>
    <name>SearchIP</name>
    <message>
        <source>Searching IP address</source>
        <translation>搜索IP地址</translation>
    </message>
    <message>
        <source>IP addresses</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Search complete</source>
        <translation>搜索完成</translation>
    </message>
    <message>
        <source>Searching</source>
        <translation>正在搜索</translation>
    </message>
</context>
<context>
    <name>SearchPatients</name>
    <message>
        <source>Find a patient</source>
        <translation>查找患者</translation>
    </message>
    <message>
        <source>KeyWords</source>
        <translation>关键字</translation>
    </message>
    <message>
        <source>Advance Search</source>
        <translation>高级搜索</translation>
    </message>
    <message>
        <source>NewDate</source>
        <translation>初诊日期</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>不限</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>3 Days</source>
        <translation>3天</translation>
    </message>
    <message>
        <source>7 Days</source>
        <translation>7天</translation>
    </message>
    <message>
        <source>A Month</source>
        <translation>一个月</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>年龄</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>男</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation>医生</translation>
    </message>
    <message>
        <source>Current User</source>
        <translation>当前用户</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>View Time</source>
        <translation>查看时间</translation>
    </message>
    <message>
        <source>Add Patient</source>
        <translation>添加患者</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>LogDate</source>
        <translation>最近就诊</translation>
    </message>
    <message>
        <source>PatientId</source>
        <translation>患者编号</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation>查询患者失败，请检查服务器连接</translation>
    </message>
    <message>
        <source>M</source>
        <translation>男</translation>
    </message>
    <message>
        <source>F</source>
        <translation>女</translation>
    </message>
</context>
<context>
    <name>Service</name>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation>该患者在数据服务器上已不存在</translation>
    </message>
    <message>
        <source>This image was deleted on another workstation</source>
        <translation>此图像已在另一台工作站上删除</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to load image(</source>
        <translation>加载图像失败(</translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation>医生</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>管理员</translation>
    </message>
</context>
<context>
    <name>ServiceDisconnect</name>
    <message>
        <source>Server Disconnected</source>
        <translation>服务器断开</translation>
    </message>
    <message>
        <source>The server is not available</source>
        <translation>服务器不可用</translation>
    </message>
    <message>
        <source>Restart the server</source>
        <translation>重启服务器</translation>
    </message>
    <message>
        <source>Please follow the steps below to self-check</source>
        <translation>请按以下步骤自查</translation>
    </message>
    <message>
        <source>Check if the server is operating normally</source>
        <translation>检查服务器是否正常运行</translation>
    </message>
    <message>
        <source>Check the network</source>
        <translation>检查网络</translation>
    </message>
    <message>
        <source>Trying to connect the server</source>
        <translation>正在尝试连接服务器</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Server not found, restart failed</source>
        <translation>未找到服务器，重启失败</translation>
    </message>
    <message>
        <source>the program&apos;s data folder</source>
        <translation>程序的数据文件夹</translation>
    </message>
    <message>
        <source>%1 could not be started</source>
        <translation>无法启动 %1</translation>
    </message>
    <message>
        <source>%1 did not end within %2 s and was stopped</source>
        <translation>%1 未在 %2 秒内结束，已被停止</translation>
    </message>
    <message>
        <source>%1 ended abnormally</source>
        <translation>%1 异常结束</translation>
    </message>
    <message>
        <source>%1 ended with exit code %2</source>
        <translation>%1 已结束，退出码 %2</translation>
    </message>
    <message>
        <source>Not found: %1</source>
        <translation>未找到：%1</translation>
    </message>
</context>
<context>
    <name>SettingInterface</name>
    <message>
        <source>Basic Setting</source>
        <translation>基本设置</translation>
    </message>
    <message>
        <source>Clinic Management</source>
        <translation>诊所管理</translation>
    </message>
    <message>
        <source>Image Porcessing</source>
        <translation>图像处理</translation>
    </message>
    <message>
        <source>Network Setting</source>
        <translation>网络设置</translation>
    </message>
    <message>
        <source>Device Management</source>
        <translation>设备管理</translation>
    </message>
    <message>
        <source>Staff Management</source>
        <translation>员工管理</translation>
    </message>
    <message>
        <source>DICOM Setting</source>
        <translation>DICOM 设置</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please connect the device</source>
        <translation>请连接设备</translation>
    </message>
</context>
<context>
    <name>SettingInterfaceBasic</name>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Image Path</source>
        <translation>图像路径</translation>
    </message>
    <message>
        <source>Data Path</source>
        <translation>数据路径</translation>
    </message>
    <message>
        <source>Tooth Code</source>
        <translation>牙位编码</translation>
    </message>
    <message>
        <source>FDI</source>
        <translation>FDI</translation>
    </message>
    <message>
        <source>UNS</source>
        <translation>UNS</translation>
    </message>
    <message>
        <source>Palmer</source>
        <translation>Palmer</translation>
    </message>
    <message>
        <source>Show tooth position on image</source>
        <translation>在图像上显示牙位</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>You need to restart the propram!</source>
        <translation>需要重启程序！</translation>
    </message>
    <message>
        <source>choose image path Directory</source>
        <translation>选择图像路径目录</translation>
    </message>
    <message>
        <source>choose data path Directory</source>
        <translation>选择数据路径目录</translation>
    </message>
</context>
<context>
    <name>SettingInterfaceDICOM</name>
    <message>
        <source>Storage Host</source>
        <translation>存储主机</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>AE Title</source>
        <translation>AE 标题</translation>
    </message>
    <message>
        <source>WORKLIST</source>
        <translation>WORKLIST</translation>
    </message>
    <message>
        <source>Local Host</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Upload Location</source>
        <translation>上传位置</translation>
    </message>
    <message>
        <source>PACS</source>
        <translation>PACS</translation>
    </message>
    <message>
        <source>ALL</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Upload Method</source>
        <translation>上传方式</translation>
    </message>
    <message>
        <source>Single</source>
        <translation>单张</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Are you sure to modify?</source>
        <translation>确定要修改吗？</translation>
    </message>
    <message>
        <source>Successfully modified, the software restarts now</source>
        <translation>修改成功，软件即将重启</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Modify failed, please try again</source>
        <translation>修改失败，请重试</translation>
    </message>
    <message>
        <source>Please enter a port from 1 to 65535</source>
        <translation>请输入1到65535之间的端口</translation>
    </message>
    <message>
        <source>An AE title has at most 16 letters, digits, spaces or signs, without \</source>
        <translation>AE 标题最多16个字母、数字、空格或符号，不能含 \</translation>
    </message>
</context>
<context>
    <name>SettingInterfaceDevice</name>
    <message>
        <source>Sensor</source>
        <translation>传感器</translation>
    </message>
    <message>
        <source>Sensor X-Ray</source>
        <translation>传感器 X-Ray</translation>
    </message>
    <message>
        <source>TriggerMode:</source>
        <translation>触发模式：</translation>
    </message>
    <message>
        <source>TriggerThreshold:</source>
        <translation>触发阈值：</translation>
    </message>
    <message>
        <source>Modify Sensor X-Ray</source>
        <translation>修改传感器 X-Ray</translation>
    </message>
    <message>
        <source>Modify </source>
        <translation>修改 </translation>
    </message>
    <message>
        <source>Correction</source>
        <translation>校正</translation>
    </message>
    <message>
        <source>Load correction file</source>
        <translation>导入校正文件</translation>
    </message>
    <message>
        <source>Make calibration file</source>
        <translation>制作校正文件</translation>
    </message>
    <message>
        <source>KP</source>
        <translation>KP</translation>
    </message>
    <message>
        <source>Exposure time (S)</source>
        <translation>曝光时间（秒）</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Make correction file</source>
        <translation>制作校正文件</translation>
    </message>
    <message>
        <source>Calibration help</source>
        <translation>校正帮助</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Modify Sensor</source>
        <translation>修改传感器</translation>
    </message>
    <message>
        <source>You need to restart the propram!</source>
        <translation>需要重启程序！</translation>
    </message>
    <message>
        <source>OK,Setup succeeded</source>
        <translation>设置成功</translation>
    </message>
    <message>
        <source>Sorry,Setup failed</source>
        <translation>抱歉，设置失败</translation>
    </message>
    <message>
        <source>Writing the settings to the sensor</source>
        <translation>正在将设置写入传感器</translation>
    </message>
</context>
<context>
    <name>SettingInterfaceIp</name>
    <message>
        <source>IP Address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Search Server</source>
        <translation>搜索服务器</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation>测试连接</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>网络设置</translation>
    </message>
    <message>
        <source>wireless</source>
        <translation>无线</translation>
    </message>
    <message>
        <source>wired</source>
        <translation>有线</translation>
    </message>
    <message>
        <source>WLAN</source>
        <translation>WLAN</translation>
    </message>
    <message>
        <source>Wifi settings</source>
        <translation>Wifi 设置</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Please enter the IP address, for example 192.168.1.100</source>
        <translation>请输入IP地址，例如 192.168.1.100</translation>
    </message>
    <message>
        <source>Input number,for example 8003</source>
        <translation>输入数字，例如 8003</translation>
    </message>
    <message>
        <source>OK,Successful connection</source>
        <translation>连接成功</translation>
    </message>
    <message>
        <source>Connection test in progress...</source>
        <translation>正在测试连接...</translation>
    </message>
    <message>
        <source>Connection failed, please enter correct IP address</source>
        <translation>连接失败，请输入正确的IP地址</translation>
    </message>
    <message>
        <source>Saved, the software restarts now</source>
        <translation>已保存，软件即将重启</translation>
    </message>
    <message>
        <source>Close edit</source>
        <translation>关闭编辑</translation>
    </message>
    <message>
        <source>Input Password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Please input the password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Please click to modify</source>
        <translation>请点击修改</translation>
    </message>
    <message>
        <source>The IP address is incorrect. Please modify it again</source>
        <translation>IP地址不正确，请重新修改</translation>
    </message>
    <message>
        <source>Please enter a port from 1 to 65535</source>
        <translation>请输入1到65535之间的端口</translation>
    </message>
</context>
<context>
    <name>SettingInterfaceProcessing</name>
    <message>
        <source>Image processing settings</source>
        <translation>图像处理设置</translation>
    </message>
    <message>
        <source> HD</source>
        <translation> 高清</translation>
    </message>
    <message>
        <source>High Definition</source>
        <translation>高清</translation>
    </message>
    <message>
        <source>Fine</source>
        <translation>精细</translation>
    </message>
    <message>
        <source>Magnifier</source>
        <translation>放大镜</translation>
    </message>
    <message>
        <source>Small</source>
        <translation>小</translation>
    </message>
    <message>
        <source>Middle</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>大</translation>
    </message>
    <message>
        <source>Flash lamp</source>
        <translation>手电筒</translation>
    </message>
    <message>
        <source>Measuring</source>
        <translation>测量</translation>
    </message>
    <message>
        <source>Image Correction</source>
        <translation>图像调节</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Free rendering</source>
        <translation>自由绘制</translation>
    </message>
    <message>
        <source>Enlarge</source>
        <translation>适应窗口</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>向左旋转90°</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Straight line measurement</source>
        <translation>直线测量</translation>
    </message>
    <message>
        <source>Pseudo color</source>
        <translation>伪彩</translation>
    </message>
    <message>
        <source>Embossment</source>
        <translation>浮雕</translation>
    </message>
    <message>
        <source>Intelligent diagnosis</source>
        <translation>智能诊断</translation>
    </message>
    <message>
        <source>Narrow</source>
        <translation>缩放至100%</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>向右旋转90°</translation>
    </message>
    <message>
        <source>Contrast ratio</source>
        <translation>对比度</translation>
    </message>
    <message>
        <source>Angle measurement</source>
        <translation>角度测量</translation>
    </message>
    <message>
        <source>Reversal</source>
        <translation>反相</translation>
    </message>
    <message>
        <source>Contour enhancement</source>
        <translation>轮廓增强</translation>
    </message>
    <message>
        <source>Upside down</source>
        <translation>上下翻转</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽马</translation>
    </message>
    <message>
        <source>Delete measurement</source>
        <translation>删除测量</translation>
    </message>
    <message>
        <source>Turn left and right</source>
        <translation>左右翻转</translation>
    </message>
    <message>
        <source>Hide/Display scale</source>
        <translation>隐藏/显示标尺</translation>
    </message>
    <message>
        <source>Set color</source>
        <translation>设置颜色</translation>
    </message>
    <message>
        <source>Choose Color</source>
        <translation>选择颜色</translation>
    </message>
    <message>
        <source>Save successfully, please restart the software</source>
        <translation>保存成功，请重启软件</translation>
    </message>
</context>
<context>
    <name>SettingSave</name>
    <message>
        <source>The setting could not be saved: %1</source>
        <translation>设置无法保存：%1</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>SingleApplication</name>
    <message>
        <source>is alreadly running!</source>
        <translation>已在运行！</translation>
    </message>
</context>
<context>
    <name>StaffManagement</name>
    <message>
        <source>Staff List</source>
        <translation>员工列表</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Add Staff</source>
        <translation>添加员工</translation>
    </message>
    <message>
        <source>Delete Staff</source>
        <translation>删除员工</translation>
    </message>
    <message>
        <source>Modify Staff</source>
        <translation>修改员工</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>输入用户名</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Job Number</source>
        <translation>工号</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>职位</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>科室</translation>
    </message>
    <message>
        <source>Remove Permission</source>
        <translation>删除权限</translation>
    </message>
    <message>
        <source>Guid</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>管理员</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please select a staff</source>
        <translation>请选择员工</translation>
    </message>
    <message>
        <source>Cannot delete administrator</source>
        <translation>不能删除管理员</translation>
    </message>
    <message>
        <source>Are you sure to delete</source>
        <translation>确定要删除吗</translation>
    </message>
    <message>
        <source>Failed to delete</source>
        <translation>删除失败</translation>
    </message>
    <message>
        <source>successfully deleted</source>
        <translation>删除成功</translation>
    </message>
</context>
<context>
    <name>Synchronize</name>
    <message>
        <source>Form</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>患者</translation>
    </message>
    <message>
        <source>image</source>
        <translation>图像</translation>
    </message>
    <message>
        <source>Choose Patient:</source>
        <translation>选择患者：</translation>
    </message>
    <message>
        <source>Shooting time:</source>
        <translation>拍摄时间：</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>XRaySource</name>
    <message>
        <source>X-ray source</source>
        <translation>X 射线源</translation>
    </message>
    <message>
        <source>X-ray source trigger settings</source>
        <translation>X 射线源触发设置</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>电压</translation>
    </message>
    <message>
        <source>Electric</source>
        <translation>电流</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>kovoSynchronization</name>
    <message>
        <source>Form</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>Sync image</source>
        <translation>同步图像</translation>
    </message>
    <message>
        <source>Add Patient</source>
        <translation>添加患者</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation>查询患者失败，请检查服务器连接</translation>
    </message>
    <message>
        <source>initializing image...</source>
        <translation>正在初始化图像...</translation>
    </message>
    <message>
        <source>The patient data of the image is different from the selected patient data, is it still imported for the selected patient</source>
        <translation>图像的患者资料与所选患者不同，是否仍导入到所选患者？</translation>
    </message>
    <message>
        <source>There are unsaved images, still closed</source>
        <translation>有未保存的图像，是否仍然关闭？</translation>
    </message>
    <message>
        <source>The open patient no longer exists on the data server.</source>
        <translation>当前打开的患者在数据服务器上已不存在。</translation>
    </message>
    <message>
        <source>Choose a patient for each image.</source>
        <translation>请为每张图像选择患者。</translation>
    </message>
    <message>
        <source>The new patient could not be read from the data server</source>
        <translation>无法从数据服务器读取新患者</translation>
    </message>
</context>
<context>
    <name>KovoFrames</name>
    <message>
        <source>its size %1 x %2 is larger than the device&apos;s largest sensor</source>
        <translation>其尺寸 %1 x %2 超出该设备最大的传感器</translation>
    </message>
    <message>
        <source>its %1 x %2 pixels cannot come in %3 bytes</source>
        <translation>其 %1 x %2 像素不可能只有 %3 字节</translation>
    </message>
    <message>
        <source>its header gives %1 x %2 but it holds %3 x %4</source>
        <translation>其文件头给出 %1 x %2，实际却是 %3 x %4</translation>
    </message>
    <message>
        <source>its TIFF header gives its size twice</source>
        <translation>其 TIFF 文件头两次给出尺寸</translation>
    </message>
    <message>
        <source>its TIFF header gives tiles larger than the picture</source>
        <translation>其 TIFF 文件头给出的图块大于图像</translation>
    </message>
    <message>
        <source>its JPEG bytes end before its picture does</source>
        <translation>其 JPEG 数据在图像结束之前就已结束</translation>
    </message>
    <message>
        <source>its format %1 is not one whose size is read before it is decoded</source>
        <translation>其格式 %1 无法在解码前读取尺寸</translation>
    </message>
    <message>
        <source>its %1 header gives no size</source>
        <translation>其 %1 文件头未给出尺寸</translation>
    </message>
</context>
<context>
    <name>CKovo</name>
    <message>
        <source>the stored images claim %1 bytes, more than %2 images of the device&apos;s sensor (at most %3)</source>
        <translation>存储图像声称 %1 字节，超过该设备传感器 %2 张图像的大小（最多 %3）</translation>
    </message>
    <message>
        <source>it claims %1 bytes, more than the device&apos;s sensor gives (at most %2)</source>
        <translation>其声称 %1 字节，超过该设备传感器所能给出的大小（最多 %2）</translation>
    </message>
</context>
<context>
    <name>StartUp</name>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The program cannot start: its lock file %1 cannot be made (%2).</source>
        <translation>程序无法启动：无法创建其锁文件 %1（%2）。</translation>
    </message>
    <message>
        <source>not a plain file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>The program is already running but does not answer; this start ends.</source>
        <translation>程序已在运行，但没有响应；本次启动结束。</translation>
    </message>
</context>
</TS>
