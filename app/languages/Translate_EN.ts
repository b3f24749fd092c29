<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutSoftware</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Built on </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright (C) Sorel. All rights reserved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright (C) Quillon. All rights reserved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device not detected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AdultTooth</name>
    <message>
        <source>右
侧</source>
        <translation>R</translation>
    </message>
    <message>
        <source>左
侧</source>
        <translation>L</translation>
    </message>
    <message>
        <source>Adult</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Child</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AiHandOver</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get the image!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save the image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WARN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error, please do not reopen Brevant</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Attribute</name>
    <message>
        <source>Text Box Proterty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text Alignment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Middle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box Line Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AttributeImage</name>
    <message>
        <source>Text Box Property</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box Line Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BatchProgress</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CalibrationHelp</name>
    <message>
        <source>Calibration Help</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChildTooth</name>
    <message>
        <source>右
侧</source>
        <translation>R</translation>
    </message>
    <message>
        <source>左
侧</source>
        <translation>L</translation>
    </message>
    <message>
        <source>Adult</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Child</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClinicManagement</name>
    <message>
        <source>Clinic Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clinic Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Detail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>City</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Postcode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clinic Logo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to update clinic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images(*.png *.jpg *.jpeg *.bmp)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Configur_IP</name>
    <message>
        <source>Modify IP&amp;Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input ip Address,for example 127.0.0.1</source>
        <translation>Input IP address, for example 127.0.0.1</translation>
    </message>
    <message>
        <source>Input number,for example 8003</source>
        <translation>Input number, for example 8003</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a complete IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a port from 1 to 65535</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK,Successful connection</source>
        <translation>OK, Successful connection</translation>
    </message>
    <message>
        <source>The IP address or the port is not complete and cannot be saved. Close without saving?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save changes or not?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection failed, check the IP address and port</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionTip</name>
    <message>
        <source>Failed to connect to the server.
Please check the server!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Correction</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standby</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining Exposures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Correction file generated successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to generate calibration file, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Detector disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting for exposure</source>
        <translation type="unfinished">Waiting for exposure</translation>
    </message>
    <message>
        <source>receiving image data</source>
        <translation type="unfinished">Receiving image data</translation>
    </message>
    <message>
        <source>Finished receiving image data</source>
        <translation type="unfinished">Image data received</translation>
    </message>
    <message>
        <source>Unknown error occurred requesting exposure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while receiving image data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>image is empty</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CustomizeQMessageBox</name>
    <message>
        <source>Please check IO sensor connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeviceState</name>
    <message>
        <source>WARNING</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check IO sensor connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseAnnotation</name>
    <message>
        <source>Choose Color</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseInfo</name>
    <message>
        <source>The patient no longer exists on the data server; the change is not saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server disconnected, deletion failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This picture cannot be processed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the state may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the state was not saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server refused the request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image was deleted on another workstation; the change is not saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image was changed on another workstation. Save your change over it?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseInterface</name>
    <message>
        <source>ImageInformation</source>
        <translation>Image Information</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server disconnected, deletion failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete the image ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The original picture could not be loaded</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfacePreChoice</name>
    <message>
        <source>noAnal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>excell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unaccept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TWAIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ostra</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tevo DS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tevo PS</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfacePreview</name>
    <message>
        <source>All images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Range </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shot Types</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toothless Distribution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tooth Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Analysis</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multiple Choice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding images...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to delete ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting images...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Succeed ! </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting images...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfaceProcessing</name>
    <message>
        <source>Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate/Flip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Histogram</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measuring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharpening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intelligent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Annotation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Embossment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contour enhancement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward rotation 90 deg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reverse rotation 90 deg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left and right reverse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up and down reverse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pseudo-color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reversal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intra-oral High Definition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intra-oral Fine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intra-oral Caries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Autocontrast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Autosherpen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Magnifying lens</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flash lamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zooming to 100%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapt to window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Straight line measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Angle measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibration length</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseInterfaceView</name>
    <message>
        <source>Clearing images...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnosePreview</name>
    <message>
        <source>The picture could not be loaded</source>
        <translation>The picture could not be loaded</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to delete ?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseTool</name>
    <message>
        <source>Ai Diagnose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload to PACS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Initial Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clears Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to Clears ?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseTransfers</name>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>Save Succeed</source>
        <translation>Saved successfully</translation>
    </message>
    <message>
        <source>Save Fail</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseView</name>
    <message>
        <source>The server did not store the measurement.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not store the calibration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the calibration may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not delete the measurement.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not update the measurement.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This measurement was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the measurement may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnoseViewTool</name>
    <message>
        <source>Patient no longer on the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What an earlier request of this save stored was deleted on another workstation; saving again makes a new one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Response timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input error, please check the input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Export</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FileName</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>choose export path Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the export path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the file name</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FMShowImage</name>
    <message>
        <source>D</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>G</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FailConnection</name>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileImport</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shooting time:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FullMouthImages</name>
    <message>
        <source>Load images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading images</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FullMouthLayout</name>
    <message>
        <source>Bite-Wing 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bite-Wing 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bite-Wing 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bite-Wing 4</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FullMouthType</name>
    <message>
        <source>Its images stay here; saving stores them as a new full mouth series.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The full mouth series was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose full mouth mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose full port mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Initialization failed, please check the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to save the full mouth series</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the full mouth series open?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The full mouth picture is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finish the full mouth series? It is saved now, and new images no longer go into it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the full mouth series may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server refused the request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image was deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An image of the series was deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An image of the series was deleted; its slot says so and is empty now. The series is not saved yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving the full mouth series, please wait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to save the changes?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HVKQLabel</name>
    <message>
        <source>Drag in the picture from the left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Property</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invert</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HVKTextEdit</name>
    <message>
        <source>Property</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageExport</name>
    <message>
        <source>The DICOM file could not be made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The picture could not be encoded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file name was given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no picture to export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file of that name exists already</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The original picture could not be loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageInformation</name>
    <message>
        <source>General description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attributes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move the image to other patients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tooth Shape </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X-ray Parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage：</source>
        <translation>Voltage:</translation>
    </message>
    <message>
        <source>Electric：</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>Exposure Time：</source>
        <translation>Exposure time:</translation>
    </message>
    <message>
        <source>Dose Area：</source>
        <translation>Dose area:</translation>
    </message>
    <message>
        <source>Image Analysis</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Findings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instructions：</source>
        <translation>Instructions:</translation>
    </message>
    <message>
        <source>Comment：</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Image Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient does not exist,Or the server connection fails</source>
        <translation>Patient does not exist, or the server connection failed</translation>
    </message>
    <message>
        <source>Image does not exist,Or the server connection fails</source>
        <translation>Image does not exist, or the server connection failed</translation>
    </message>
    <message>
        <source>Color type: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image size: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gray scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TWAIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image type: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intraoral</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Card number: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Birthday: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shooting time: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image source: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify failed, maybe server connection failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to save the changes?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IpMacHelper</name>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server (%1) was found at %2. Connect to it?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KeepSecretPrivacyAgreement</name>
    <message>
        <source>Agree to the Privacy Policy?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Agree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disagree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question 1*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question 2*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Secret</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Secret</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter required fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please ask the administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrong answer, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security questions were set by an earlier registration and stay in force: please answer them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add failed, Security questions exists</source>
        <translation>Add failed, security questions exist</translation>
    </message>
    <message>
        <source>Add failed, Security questions cannot be repeated</source>
        <translation>Add failed, security questions cannot be repeated</translation>
    </message>
    <message>
        <source>Add failed, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The privacy choice was not saved; it can be changed later from the main window</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>Landing</name>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>forget?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>automatic login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No administrator,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign up for free</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection failed, please Check server connection!</source>
        <translation>Server connection failed, please check the server connection!</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No data server is connected. Quit the program?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to query users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong user name or password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please ask the administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome to use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>欢迎使用Quillon系统</source>
        <translation>Welcome to Quillon</translation>
    </message>
    <message>
        <source>Login .</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login ..</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainInterface</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择密保问题</source>
        <translation>Please choose a security question</translation>
    </message>
    <message>
        <source>您母亲的姓名是？</source>
        <translation>What is your mother&apos;s name?</translation>
    </message>
    <message>
        <source>您母亲的生日是？</source>
        <translation>What is your mother&apos;s birthday?</translation>
    </message>
    <message>
        <source>您父亲的姓名是？</source>
        <translation>What is your father&apos;s name?</translation>
    </message>
    <message>
        <source>您父亲的生日是？</source>
        <translation>What is your father&apos;s birthday?</translation>
    </message>
    <message>
        <source>您最喜欢的动物是?</source>
        <translation>What is your favourite animal?</translation>
    </message>
    <message>
        <source>您最喜欢的运动是?</source>
        <translation>What is your favourite sport?</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hi,</source>
        <translation>Hi, </translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to the server, please restart the software</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Common Problem</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The manual is not installed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program to show the manual was found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A report sent to the printer &quot;%1&quot; before the program last ended was not printed; print it again if it is needed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reports sent to the printers &quot;%1&quot; before the program last ended were not printed; print them again if they are needed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OpenReport</name>
    <message>
        <source>OpenReport</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>query report failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot recover the deleted report file. Are you sure you want to delete it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>delete the report failed,try again!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OpenReportCover</name>
    <message>
        <source>The picture could not be loaded</source>
        <translation>The picture could not be loaded</translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The report has been deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PacsUpload</name>
    <message>
        <source>The original picture could not be loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving, please wait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save, please check the PACS system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload to PACS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image has been uploaded successfully, do you want to upload it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy could not be made: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientCollectionPreview</name>
    <message>
        <source>File Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry,An image is being saved. Please try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is being saved and cannot be deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is not saved. The image will be lost after deletion. Continue to delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>expose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image has been uploaded successfully, do you want to upload it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collecting image, please try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please save this picture first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientInformation</name>
    <message>
        <source>New patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chart No.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SurName</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gender*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Age</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Birthday*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Doctor*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>City</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Male</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Female</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medical History </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remarks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input fixed telephone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input city</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input regions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input Past Cases</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input the remarks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ModifyPatient</source>
        <translation>Modify Patient</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MoreDetail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to query users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the head</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The picture is empty, modification failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Critical</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to add patient,Server connection failed, please connect to server!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to modify patient,Server connection failed, please connect to server!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give up add Patient?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give up modify Patient?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input age</source>
        <translation></translation>
    </message>
    <message>
        <source>Failed to add patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to modify patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to modify patient,the patient no longer exists on the data server!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the patient may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the changes may have been saved. Saving again stores them once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the data server refused the request</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientInterface</name>
    <message>
        <source>Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Acquisition</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientInterfaceAcquisition</name>
    <message>
        <source>This image was changed on another workstation. Send it as shown here?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An image was closed before it was sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X射线参数</source>
        <translation>X-ray parameters</translation>
    </message>
    <message>
        <source>    电压：</source>
        <translation>    Voltage:</translation>
    </message>
    <message>
        <source>kV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>    电流：</source>
        <translation>    Current:</translation>
    </message>
    <message>
        <source>mA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>曝光时间：</source>
        <translation>Exposure time:</translation>
    </message>
    <message>
        <source>s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   剂量面积乘积：</source>
        <translation>   Dose-area product:</translation>
    </message>
    <message>
        <source>mGy*cm2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Mouth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open full mouth mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto_export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Critical</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select correct device type!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a patient!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select device type!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tips</source>
        <translation type="unfinished">Tips</translation>
    </message>
    <message>
        <source>No devices are currently available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanning, please wait!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disconnected</source>
        <translation> disconnected</translation>
    </message>
    <message>
        <source>,IO Sensor Device disconnected</source>
        <translation>, IO sensor disconnected</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The module is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image acquisition in progress, patient cannot be switched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> images are not saved. Do you want to discard </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and switch patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to switch patient?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close full mouth mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>server exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not enough storage space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save image failed,Please select a patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is empty, image save failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>save image failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current image error, will be deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abnormal image data,failed to synthesize image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unknown error occurred, please restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is not responding, please restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Birthday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>Querying, please wait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please configure PACS system parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Query failed, please check the PACS system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No eligible patients were found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving, please wait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the image to send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save, please check the PACS system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WIFI_OPEN_SUCCESS : </source>
        <translation>Wi-Fi hotspot open: </translation>
    </message>
    <message>
        <source>WIFI_OPEN_FAILE</source>
        <translation>The Wi-Fi hotspot could not be opened</translation>
    </message>
    <message>
        <source>WIFI_NO_NETWORK_CARD</source>
        <translation>No wireless network adapter found</translation>
    </message>
    <message>
        <source>Opening WiFi</source>
        <translation>Opening the Wi-Fi hotspot</translation>
    </message>
    <message>
        <source>NETWORK_DETECTED : </source>
        <translation>Network detected</translation>
    </message>
    <message>
        <source>device is connected</source>
        <translation> a device is connected</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation> no device is connected</translation>
    </message>
    <message>
        <source>Network detection</source>
        <translation>Detecting the network</translation>
    </message>
    <message>
        <source>Please check device connection</source>
        <translation>Please check the device connection</translation>
    </message>
    <message>
        <source>The device has unsynchronized images, is it synchronized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Due to poor network signal,Failed to synchronize image,whether to resend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to receive data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update package download failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronize image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moxen Scanner </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kovo </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update package download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Detector connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Detector disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>busy, unable to execute current command</source>
        <translation>Busy, the command cannot be carried out now</translation>
    </message>
    <message>
        <source>waiting for exposure</source>
        <translation>Waiting for exposure</translation>
    </message>
    <message>
        <source>receiving image data</source>
        <translation>Receiving image data</translation>
    </message>
    <message>
        <source>Finished receiving image data</source>
        <translation>Image data received</translation>
    </message>
    <message>
        <source>Waiting for exposure timeout not exposed</source>
        <translation>No exposure before the time-out</translation>
    </message>
    <message>
        <source>An unknown error occurred in requesting exposure, please restart the software</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred in the calibration process, there may be no calibration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred in post-processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while receiving image data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get version success</source>
        <translation>Version read</translation>
    </message>
    <message>
        <source>Correction file loaded successfully</source>
        <translation>Correction file loaded</translation>
    </message>
    <message>
        <source>Failed to get version</source>
        <translation>Failed to read the version</translation>
    </message>
    <message>
        <source>Calibration file load failed</source>
        <translation>Failed to load the calibration file</translation>
    </message>
    <message>
        <source>The calibration file failed to load, whether to create or import the calibration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device disconnected,Please check IO sensor connection</source>
        <translation>Device disconnected, please check the IO sensor connection</translation>
    </message>
    <message>
        <source>Select correction file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Correction file imported successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>,Brevin Sensor </source>
        <translation>, Brevin sensor </translation>
    </message>
    <message>
        <source>connection successful,Please take Images</source>
        <translation> connected, please take images</translation>
    </message>
    <message>
        <source>,IO sensor connection successful,Please take Images</source>
        <translation>, IO sensor connected, please take images</translation>
    </message>
    <message>
        <source>set parameters failed</source>
        <translation>setting the parameters failed</translation>
    </message>
    <message>
        <source>Set parameters successfully</source>
        <translation>parameters set</translation>
    </message>
    <message>
        <source>has no correction file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether to manually import the calibration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load calibration file</source>
        <translation>failed to load the calibration file</translation>
    </message>
    <message>
        <source>The calibration file is loaded successfully</source>
        <translation>calibration file loaded</translation>
    </message>
    <message>
        <source>Failed to import correction file</source>
        <translation>failed to import the correction file</translation>
    </message>
    <message>
        <source>The calibration file is imported successfully</source>
        <translation>calibration file imported</translation>
    </message>
    <message>
        <source>SENSOR_Mistake_SN</source>
        <translation>the serial number does not match</translation>
    </message>
    <message>
        <source>Image acquisition timeout</source>
        <translation>image acquisition timed out</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sensor detected</source>
        <translation>No sensor detected</translation>
    </message>
    <message>
        <source>Downloading correction file</source>
        <translation>Downloading the correction file</translation>
    </message>
    <message>
        <source>Select path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export successful</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is kept on this computer for a later upload.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images kept on this computer while the data server could not be reached: %1.
Upload them now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploading the kept images...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept images not uploaded: %1. They stay on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept images the data server did not answer for: %1. They may have been saved; they stay on this computer, and uploading again will not make a second one.</source>
        <translation>Kept images the data server did not answer for: %1. They may have been saved; they stay on this computer, and uploading again will not make a second one.</translation>
    </message>
    <message>
        <source>The kept images were uploaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the patient no longer exists on the data server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is kept on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept images whose patient no longer exists on the data server: %1.
Save them to a folder?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a folder for the kept images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept images saved to %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not written (they stay on this computer):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept images not uploaded, their patient no longer exists on the data server: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These files could not be read as pictures and were not imported:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These pictures are larger than %1 megapixels and were not imported:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These pictures are smaller than %1 x %1 pixels and were not imported:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No correction files: images are not corrected. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect the sensor first; needed: gain_WxH.gn and defect_WxH.dft</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needed: %1 and %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect the sensor, then import its gain_WxH.gn and defect_WxH.dft (Setting, Device Management, Load correction file).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import a folder holding %1 and %2 (Setting, Device Management, Load correction file).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(s) </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some stored images did not arrive and stay on the device, synchronize again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image did not arrive from the device, please take it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No image plate was found in the scan; scan the plate again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A second image plate was found in the scan and was not stored; scan it again on its own</source>
        <translation></translation>
    </message>
    <message>
        <source>The scan did not arrive from the scanner; scan the plate again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image transfer from the TWAIN source failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The TWAIN source sent a picture of %1 bits per pixel, which is not taken; set the source to 8-bit grey or 24-bit colour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image could not be kept on this computer (%1):
%2
It stays here, not saved, until the data server takes it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These pictures are too narrow to be shown (one side more than %1 times the other) and were not imported:</source>
        <translation></translation>
    </message>
    <message>
        <source>%1 (row spacing %2 mm, column spacing %3 mm)</source>
        <translation></translation>
    </message>
    <message>
        <source>The rows and columns of these DICOM files are spaced differently; their lengths are measured with the row spacing:</source>
        <translation></translation>
    </message>
    <message>
        <source>%1 (%2 frames not imported)</source>
        <translation></translation>
    </message>
    <message>
        <source>Only the first frame of these DICOM files was imported:</source>
        <translation></translation>
    </message>
    <message>
        <source>The image has no patient to be sent for: open a patient or choose a worklist entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the image may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image is on the PACS as %1 already. Send it as %2 as well?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The worklist entry is for %1, but the image is stored for %2. Send it to the PACS as %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The worklist entry is for %1, but %3 images are stored for %2. Send them to the PACS as %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image has been uploaded successfully, do you want to upload it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image from the device could not be kept: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The images of the previous patient are still being saved for that patient; they stay in the strip until they are saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image belongs to the previous patient; it is not opened for the current one.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientInterfaceInformation</name>
    <message>
        <source>The patient was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Age</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More Details&gt;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KeyWords</source>
        <translation type="unfinished">Key words</translation>
    </message>
    <message>
        <source>Advance Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NewDate</source>
        <translation type="unfinished">First visit</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Male</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Female</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LogDate</source>
        <translation type="unfinished">Last visit</translation>
    </message>
    <message>
        <source>PatientId</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to move image, please check server connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data format error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientInterfacePreview</name>
    <message>
        <source>CheckBox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>—</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Source  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Analysis</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Analysis</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excellent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Acceptable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UnAcceptable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toothless</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tooth profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>select all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>50 image(s), displayed on each page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moxen Scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moxen Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load image, please click the refresh button to try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>image(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>displayed on each page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to delete</source>
        <translation type="unfinished">Are you sure to delete </translation>
    </message>
    <message>
        <source>Deleting images...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting images...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to export</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientPreview</name>
    <message>
        <source>The picture could not be loaded</source>
        <translation>The picture could not be loaded</translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload to PACS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ImageInformation</source>
        <translation>Image Information</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to delete this picture?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to delete image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid image!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save image</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientTool</name>
    <message>
        <source>Add Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have permission to delete, please contact the administrator to add permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to delete</source>
        <translation>Are you sure to delete </translation>
    </message>
    <message>
        <source>failed to delete patient!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatientView</name>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please save this picture first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collecting image, please try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please wait a moment</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Printing</name>
    <message>
        <source>the print system does not answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the print system is not running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No printer available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PDF file could not be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another output of the report is still running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The printer did not take the job</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PDF could not be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing the report pages...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page %1 of %2 done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the printer &quot;%1&quot; did not take the report: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the printer &quot;%1&quot; is no longer there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the printer &quot;%1&quot; does not accept jobs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The printer &quot;%1&quot; is stopped%2: the report waits in its queue as job %3 and is printed once the printer is started again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The report was handed to the printer &quot;%1&quot; as job %2, but the print system stopped answering: it may still be printed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivacyAgreement</name>
    <message>
        <source>Privacy Policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Agree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disagree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The privacy choice was not saved, please try again</source>
        <translation></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>&lt;html&gt;&lt;body style=&quot;font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Quillon Privacy Policy&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;When you use our services or products we may collect and use information about the workstation. This policy explains how it is collected, used and stored.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;The information we collect includes:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;the operating system type and bitness, the computer name, the IP address, the disk space, the installation path, the number of patients, the number of images, the number of registered doctors and the language of the software. This is not a data backup and cannot be used to restore data.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Collection method:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;The data is sent automatically to a server of the maker and saved every hour; the transfer may cross borders.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Purpose of collection:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;To understand how the software is used and to improve it. The data is used only by the developers of the software and is not disclosed to third parties.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;How to allow or deny collection:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;This dialog is shown at registration with &quot;agree&quot; and &quot;disagree&quot;. Agree allows the collection, disagree refuses it. The choice can be changed later in the software.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;Providing or refusing this information does not affect the use of the software.&lt;/p&gt;&lt;hr/&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Quillon 隐私政策&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;当您使用我们的服务或产品时，我们可能会收集和使用工作站的相关信息。本政策说明这些信息如何被收集、使用和保存。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;我们收集的信息包括：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;操作系统类型和位数、计算机名、IP地址、磁盘空间、安装路径、患者数量、图像数量、注册医生数量以及软件语言。这不是数据备份，不能用于恢复数据。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;收集方式：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;数据自动发送到厂商的服务器，每小时保存一次，可能跨境传输。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;收集目的：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;了解软件的使用情况并加以改进。数据仅供软件开发人员使用，不会向第三方披露。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;如何允许或拒绝收集：&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;注册时会显示本对话框，提供“同意”和“不同意”。同意即允许收集，不同意即拒绝收集。以后可以在软件中更改此选择。&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;提供或拒绝提供这些信息不影响软件的使用。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body style=&quot;font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Quillon Privacy Policy&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;When you use our services or products we may collect and use information about the workstation. This policy explains how it is collected, used and stored.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;The information we collect includes:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;the operating system type and bitness, the computer name, the IP address, the disk space, the installation path, the number of patients, the number of images, the number of registered doctors and the language of the software. This is not a data backup and cannot be used to restore data.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Collection method:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;The data is sent automatically to a server of the maker and saved every hour; the transfer may cross borders.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;Purpose of collection:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;To understand how the software is used and to improve it. The data is used only by the developers of the software and is not disclosed to third parties.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;&lt;b&gt;How to allow or deny collection:&lt;/b&gt;&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;This dialog is shown at registration with &quot;agree&quot; and &quot;disagree&quot;. Agree allows the collection, disagree refuses it. The choice can be changed later in the software.&lt;/p&gt;&lt;p style=&quot;font-size:11pt;&quot;&gt;Providing or refusing this information does not affect the use of the software.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moxen Scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kovo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moxen Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tevo DS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tevo PS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ostra</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TWAIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is damaged: its blocks do not match its header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 gain template takes %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 defect template takes %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is no gain template</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is no defect template</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 holds a %2 × %3 template</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 holds %2 gain images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is not above its base %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot correct an image: it marks %2 of its %3 pixels as defective</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot copy %1 to %2: the target exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot make %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the new files were not complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot move %1 to %2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sensor model known for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 holds no %2 and %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is less than %3 above its base %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its median gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is far from its pixels&apos; median %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was made on the sensor %2, not on the connected sensor %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sensor is exposing continuously; the setting was not written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sensor does not answer; the setting was not written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sensor was lost</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QPrintPreviewDialog</name>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page setup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QTools</name>
    <message>
        <source>tips</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>Close Software</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> images are not saved. Do you want to discard </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image acquisition in progress, are you sure you want to restart?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image acquisition in progress,Are you sure you want to exit?</source>
        <translation type="unfinished">Image acquisition in progress, are you sure you want to exit?</translation>
    </message>
    <message>
        <source>Are you sure you want to exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server is not available. Quit the program?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RegisteredAdministrator</name>
    <message>
        <source>Registered Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UserName*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter user name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login Password*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Password*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please Confirm the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Staff ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter staff ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gender*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Male</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Female</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete permission*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Position*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nurse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Head nurse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Director</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registered Administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Staff Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please confirm password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The two passwords entered are inconsistent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding failed, The username is already registered</source>
        <translation>Adding failed, the user name is already registered</translation>
    </message>
    <message>
        <source>Adding failed, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modification failed, The username is already registered</source>
        <translation>Modification failed, the user name is already registered</translation>
    </message>
    <message>
        <source>Modification failed, please try again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReportInterface</name>
    <message>
        <source>The patient no longer exists on the data server; the report cannot be saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to create a new report?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete this page?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to open report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Printing failed, no printer available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>save to PDF file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generate PDF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pdf file saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pdf save failed,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the report as a PDF file instead?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Printing failed,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The report was saved without the picture of page %1: it was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The report was saved without the picture of page %1: it was deleted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReportPage</name>
    <message>
        <source>Please input the diagnosis result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chart No:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Age:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clinic Name: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Detail: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attending doctor: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved picture does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Property</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tips</source>
        <translation type="unfinished">Tips</translation>
    </message>
    <message>
        <source>M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This picture was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This picture was deleted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReportSetting</name>
    <message>
        <source>ReportSetting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display image information below image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide image information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clinic Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Footer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attending doctor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of clinic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clinic address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text editor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReportTool</name>
    <message>
        <source>New Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete CurrentPage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level fit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vertical fit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenReport</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SaveReport</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no patient currently, please add a patient!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no patient currently, please select a patient!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ResetPassword</name>
    <message>
        <source>Reset Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Password*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Password*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please Confirm the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please confirm password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The two passwords entered are inconsistent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modification failed, please try again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SafeWrite</name>
    <message>
        <source>No file name was given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is held by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveImageToLocal</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveImageToPACS</name>
    <message>
        <source>Saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The DICOM file could not be prepared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The DICOM storage tool is not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The DICOM storage tool did not start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PACS did not answer in time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PACS refused the connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PACS did not store the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PACS address is outside the allowed network</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveReport</name>
    <message>
        <source>The patient no longer exists on the data server; the report cannot be saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report saved successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>report is failed to saved, Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server refused to save the report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data server did not answer; the report may have been saved. Saving again will not make a second one</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveReportCover</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenTooth</name>
    <message>
        <source>齿形</source>
        <translation>Tooth shape</translation>
    </message>
    <message>
        <source>齿形（FDI）</source>
        <translation>Tooth shape (FDI)</translation>
    </message>
    <message>
        <source>Tooth(</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchIP</name>
    <message>
        <source>Searching IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchPatients</name>
    <message>
        <source>Find a patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KeyWords</source>
        <translation>Key words</translation>
    </message>
    <message>
        <source>Advance Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NewDate</source>
        <translation>First visit</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Age</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Male</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Female</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LogDate</source>
        <translation>Last visit</translation>
    </message>
    <message>
        <source>PatientId</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Service</name>
    <message>
        <source>The patient no longer exists on the data server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image was deleted on another workstation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load image(</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Doctor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ServiceDisconnect</name>
    <message>
        <source>Server Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server is not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please follow the steps below to self-check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check if the server is operating normally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trying to connect the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server not found, restart failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the program&apos;s data folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 did not end within %2 s and was stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 ended abnormally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 ended with exit code %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not found: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingInterface</name>
    <message>
        <source>Basic Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clinic Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Porcessing</source>
        <translation>Image Processing</translation>
    </message>
    <message>
        <source>Network Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Staff Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DICOM Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please connect the device</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingInterfaceBasic</name>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tooth Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FDI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UNS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Palmer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show tooth position on image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to restart the propram!</source>
        <translation>You need to restart the program!</translation>
    </message>
    <message>
        <source>choose image path Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>choose data path Directory</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingInterfaceDICOM</name>
    <message>
        <source>Storage Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AE Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WORKLIST</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PACS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ALL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Method</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Single</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to modify?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Successfully modified, the software restarts now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify failed, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a port from 1 to 65535</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An AE title has at most 16 letters, digits, spaces or signs, without \</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingInterfaceDevice</name>
    <message>
        <source>Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor X-Ray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TriggerMode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TriggerThreshold:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Sensor X-Ray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load correction file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make calibration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exposure time (S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make correction file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibration help</source>
        <translation>Calibration Help</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to restart the propram!</source>
        <translation>You need to restart the program!</translation>
    </message>
    <message>
        <source>OK,Setup succeeded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry,Setup failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing the settings to the sensor</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingInterfaceIp</name>
    <message>
        <source>IP Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wireless</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WLAN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wifi settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the IP address, for example 192.168.1.100</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input number,for example 8003</source>
        <translation type="unfinished">Input number, for example 8003</translation>
    </message>
    <message>
        <source>OK,Successful connection</source>
        <translation type="unfinished">OK, Successful connection</translation>
    </message>
    <message>
        <source>Connection test in progress...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection failed, please enter correct IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved, the software restarts now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please click to modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The IP address is incorrect. Please modify it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a port from 1 to 65535</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingInterfaceProcessing</name>
    <message>
        <source>Image processing settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> HD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High Definition</source>
        <translation>HD</translation>
    </message>
    <message>
        <source>Fine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Magnifier</source>
        <translation>Magnifying lens</translation>
    </message>
    <message>
        <source>Small</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Middle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flash lamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measuring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free rendering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enlarge</source>
        <translation>Adapt to window</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>Forward rotation 90°</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Straight line measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pseudo color</source>
        <translation>Pseudo-color</translation>
    </message>
    <message>
        <source>Embossment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intelligent diagnosis</source>
        <translation>Smart diagnosis</translation>
    </message>
    <message>
        <source>Narrow</source>
        <translation>Zooming to 100%</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>Reverse rotation 90°</translation>
    </message>
    <message>
        <source>Contrast ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Angle measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reversal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contour enhancement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upside down</source>
        <translation>Up and down reverse</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn left and right</source>
        <translation>Left and right reverse</translation>
    </message>
    <message>
        <source>Hide/Display scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save successfully, please restart the software</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingSave</name>
    <message>
        <source>The setting could not be saved: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SingleApplication</name>
    <message>
        <source>is alreadly running!</source>
        <translation>is already running!</translation>
    </message>
</context>
<context>
    <name>StaffManagement</name>
    <message>
        <source>Staff List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Job Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot delete administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to delete</source>
        <translation type="unfinished">Are you sure to delete </translation>
    </message>
    <message>
        <source>Failed to delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>successfully deleted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Synchronize</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Patient:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shooting time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>XRaySource</name>
    <message>
        <source>X-ray source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X-ray source trigger settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Electric</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kovoSynchronization</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to query patient, please check the server connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>initializing image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The patient data of the image is different from the selected patient data, is it still imported for the selected patient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are unsaved images, still closed</source>
        <translation>There are unsaved images, still close?</translation>
    </message>
    <message>
        <source>The open patient no longer exists on the data server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a patient for each image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new patient could not be read from the data server</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>KovoFrames</name>
    <message>
        <source>its size %1 x %2 is larger than the device&apos;s largest sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its %1 x %2 pixels cannot come in %3 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its header gives %1 x %2 but it holds %3 x %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its TIFF header gives its size twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its TIFF header gives tiles larger than the picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its JPEG bytes end before its picture does</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its format %1 is not one whose size is read before it is decoded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its %1 header gives no size</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CKovo</name>
    <message>
        <source>the stored images claim %1 bytes, more than %2 images of the device&apos;s sensor (at most %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it claims %1 bytes, more than the device&apos;s sensor gives (at most %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StartUp</name>
    <message>
        <source>Tips</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>The program cannot start: its lock file %1 cannot be made (%2).</source>
        <translation>The program cannot start: its lock file %1 cannot be made (%2).</translation>
    </message>
    <message>
        <source>not a plain file</source>
        <translation>not a plain file</translation>
    </message>
    <message>
        <source>The program is already running but does not answer; this start ends.</source>
        <translation>The program is already running but does not answer; this start ends.</translation>
    </message>
</context>
</TS>
