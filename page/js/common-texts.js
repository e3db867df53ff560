// Texts shared by both pages and by several screens.
I18n.register('common', {
    en: {
        'common.ok': 'OK',
        'common.cancel': 'Cancel',
        'common.close': 'Close',
        'common.noAnswer': 'The program did not answer in time.',
        'page.mainTitle': 'Kestrune',
        'page.reliefTitle': 'Kestrune picture relief'
    },
    zh: {
        'common.ok': '确定',
        'common.cancel': '取消',
        'common.close': '关闭',
        'common.noAnswer': '程序没有及时响应。',
        'page.mainTitle': 'Kestrune',
        'page.reliefTitle': 'Kestrune 图片浮雕'
    },
    it: {
        'common.ok': 'OK',
        'common.cancel': 'Annulla',
        'common.close': 'Chiudi',
        'common.noAnswer': 'Il programma non ha risposto in tempo.',
        'page.mainTitle': 'Kestrune',
        'page.reliefTitle': 'Kestrune rilievo da immagine'
    }
});
